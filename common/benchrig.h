// Test harness and network console.
//
// A test opens a record with privStartTest, performs subtests (privDoTest, or privTestPassed
// and privTestFailed directly) and closes it with privEndTest, which prints the summary
// line. Every line of text goes to the one TCP client that network_init waited for, and to
// the debug-report hook OSReport.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fmt/core.h>

// Test status and reports.
void privStartTest(const char* file, int line);
void privTestPassed();
void privTestFailed(const char* file, int line, const std::string& fail_msg);
void privEndTest();

// Network console.
void network_init();
void network_printf(const char* str, ...) __attribute__((format(printf, 1, 2)));
void network_vprintf(const char* str, va_list args) __attribute__((format(printf, 1, 0)));
// Ends the connection so that the client receives every line before the end of the
// stream, even when it sent something itself, then closes both sockets.
void network_shutdown();

// Debug-report hook: receives every piece of text the console sends. The harness's own
// definition is weak and does nothing, so a definition elsewhere in the link replaces it.
extern "C" void OSReport(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The connected client and the listening socket.
extern int client_socket;
extern int server_socket;

namespace benchrig_detail {

// Number of replacement fields in an fmt format string; a nested field (a width or
// precision taken from an argument) counts as one of its own, as it takes an argument too.
consteval unsigned CountReplacementFields(std::string_view text)
{
  unsigned fields = 0;
  unsigned depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool doubled = i + 1 < text.size() && text[i + 1] == text[i];
    if (text[i] == '{') {
      if (depth == 0 && doubled) {
        ++i;
        continue;
      }
      ++fields;
      ++depth;
    } else if (text[i] == '}') {
      if (depth > 0)
        --depth;
      else if (doubled)
        ++i;
    }
  }
  return fields;
}

// Never defined: a call to it in a constant evaluation stops the compilation, and its name
// tells why.
void fail_msg_field_count_differs_from_NumFields();

template <unsigned NumFields>
consteval bool RequireFieldCount(std::string_view text)
{
  if (CountReplacementFields(text) != NumFields)
    fail_msg_field_count_differs_from_NumFields();
  return true;
}

// The failure message of one check, checked while compiling: NumFields must equal the
// number of arguments and the number of {} fields, and fmt checks the fields against the
// argument types.
template <unsigned NumFields, typename... Args>
struct CheckedFailMsg {
  static_assert(NumFields == sizeof...(Args),
                "privDoTest: NumFields differs from the number of arguments");

  template <typename S>
    requires std::is_convertible_v<const S&, std::string_view>
  consteval CheckedFailMsg(const S& text)
      : format((RequireFieldCount<NumFields>(text), text))
  {
  }

  fmt::format_string<Args...> format;
};

}  // namespace benchrig_detail

// One subtest: a passing check costs a comparison and two increments; the message is
// formatted only when the check fails. NumFields, the number of {} fields of fail_msg and
// the number of args must all agree, or the program does not compile.
template <unsigned NumFields, typename... Args>
inline void privDoTest(
    bool condition, const char* file, int line,
    std::type_identity_t<benchrig_detail::CheckedFailMsg<NumFields, Args...>> fail_msg,
    Args&&... args)
{
  if (condition)
    privTestPassed();
  else
    privTestFailed(file, line, fmt::format(fail_msg.format, std::forward<Args>(args)...));
}
