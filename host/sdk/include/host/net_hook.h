// Host-only test hook of the socket stand-in (no such call exists on the console).
//
// Makes every later net_send pass at most max_bytes bytes to the host, so a send of a
// longer block comes back short, as a real network stack may do under load. Zero or a
// negative value removes the limit.
#pragma once

void HostNetLimitSendSize(int max_bytes);
