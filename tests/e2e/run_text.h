// The text of a run as the tests read it: its lines, and what a run in which every check
// passes sends.
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> Lines(const std::string& text)
{
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// What a run in which every check passes sends, with `random_iterations` random iterations.
inline std::string PassingTranscript(int random_iterations)
{
  std::string text = "Hello world!\n";
  for (int i = 0; i < random_iterations; i += 256) {
    char line[32];
    std::snprintf(line, sizeof(line), "progress: %x\n", i);
    text += line;
  }
  text += "Test 1 passed (" + std::to_string(2047 + random_iterations + 2) + " subtests)\n";
  text += "Test 2 passed (65 subtests)\n";
  text += "Shutting down...\n";
  return text;
}
