# Sockets and controller of the console SDK over the host's BSD sockets (no controller
# attached). Included by host/sdk/CMakeLists.txt.
add_library(sdk_net STATIC
  net/network.cpp
  net/call_record.cpp
  net/console_port.cpp
  net/wpad.cpp)
target_link_libraries(sdk_net PUBLIC sdk_headers PRIVATE host_settings)
