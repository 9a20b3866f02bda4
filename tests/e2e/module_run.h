// A run of the program (TEVTEST_PROGRAM) with a loaded module or a capture, as the module
// tests see it: what its console sent, its wait status and standard error.
#pragma once

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

#include "program_run.h"

inline bool IsWaitingLine(const std::string& line, unsigned short port)
{
  const std::string end = ": waiting for a client on 127.0.0.1:" + std::to_string(port);
  return line.size() > end.size() &&
         line.compare(line.size() - end.size(), std::string::npos, end) == 0;
}

struct Outcome {
  std::string text;  // everything the console sent
  int status = -1;   // wait status
  std::string errors;
  bool listened = false;
};

inline Outcome RunWith(const std::vector<std::string>& environment,
                       std::chrono::seconds guard = std::chrono::seconds{200 * TEVTEST_TIME_FACTOR})
{
  ProgramRun program(TEVTEST_PROGRAM, environment);
  Outcome run;
  if (!program.Started())
    return run;
  const std::string first = program.FirstStderrLine(guard);
  run.listened = IsWaitingLine(first, program.Port());
  if (run.listened) {
    ConsoleClient client(program);
    if (client.Connected())
      run.text = client.ReadUntilClosed(guard);
  }
  run.status = program.WaitForExit(guard);
  run.errors = program.Stderr();
  return run;
}

inline int ExitCode(int status)
{
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
