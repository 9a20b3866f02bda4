// Helpers of the socket tests: a listener on a port the host picks, plain host clients,
// a free port, a capture of standard error, and the printing of recorded socket calls.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include <host/net_hook.h>

// A socket listening on 127.0.0.1 at a port the host picks, made with the stand-in.
struct Listener {
  Listener();
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // A plain host client connected to this listener, -1 if that failed.
  int Connect() const;

  int fd = -1;
  unsigned short port = 0;
};

// A plain host client connected to 127.0.0.1:port, -1 if nobody listens there.
int ConnectToLoopback(unsigned short port);
// The same, trying again every few milliseconds until it works or the guard time is over.
int ConnectToLoopbackWithin(unsigned short port, std::chrono::milliseconds guard);
// A port on which nobody listens at the moment of the call.
unsigned short FreePort();
// Everything a plain host socket receives until the peer ends the stream, an error or the
// guard time; *error gets the negated errno of a failed read (0 at the end of the stream,
// 1 when the guard time ran out).
std::string ReadUntilEnd(int fd, std::chrono::milliseconds guard, int* error);

// Standard error redirected into a pipe while it lives, so a test can read what was said.
class StderrCapture {
public:
  StderrCapture();
  ~StderrCapture() { Finish(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  bool Active() const { return saved_ >= 0; }
  // Waits for the next whole line (without its line feed).
  std::string ReadLine();
  // Puts standard error back and returns what was said and not read yet.
  std::string Finish();

private:
  int pipe_ends_[2] = {-1, -1};
  int saved_ = -1;
};

// Number of times `part` occurs in `text`.
int Occurrences(const std::string& text, const std::string& part);

bool operator==(const HostNetCall& a, const HostNetCall& b);
// Writes the call as it was made, e.g. net_bind(3; 16, 2, 16784, 0) = 0.
void PrintTo(const HostNetCall& call, std::ostream* out);
