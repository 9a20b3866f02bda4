// The guard around a GPU module's calls: interrupts raised where the rules forbid are reported
// once; a create that fails, a threading() answer other than the two, a call that does not
// return and a crash inside a call each end the process with one line naming the module and
// the call.
#include <gtest/gtest.h>

#include <atomic>
#include <errno.h>
#include <error.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "loader/gpu_call_guard.h"

namespace boundary_test {
namespace {

// What the fake module does; set by each test before it creates the GPU.
struct Behaviour {
  bool create_fails = false;
  uint32_t threading = TEVTEST_GPU_HOST_DRIVEN;
  uint32_t raise_in = 0;  // raise the finish line inside the call with this bit (see below)
  bool hang_in_read_pe = false;
  int signal_in_write_fifo = 0;
  void (*end_in_write_fifo)() = nullptr;  // ends the process in write_fifo
};
Behaviour behaviour;
tevtest_gpu_host given_host{};  // what the module was given
char the_gpu;

enum RaiseIn : uint32_t { kInWriteFifo = 1, kInSync = 2, kInReadPe = 4, kInWritePe = 8, kInLines = 16 };

void RaiseIf(uint32_t call) {
  if (behaviour.raise_in & call) given_host.raise_interrupt(given_host.context, TEVTEST_GPU_LINE_PE_FINISH);
}

tevtest_gpu* FakeCreate(const tevtest_gpu_host* host) {
  given_host = *host;
  return behaviour.create_fails ? nullptr : reinterpret_cast<tevtest_gpu*>(&the_gpu);
}
void FakeDestroy(tevtest_gpu*) {}
uint32_t FakeThreading(const tevtest_gpu*) { return behaviour.threading; }
void FakeSetFifo(tevtest_gpu*, uint32_t, uint32_t) {}
void FakeWriteFifo(tevtest_gpu*, const uint8_t*, uint32_t) {
  if (behaviour.signal_in_write_fifo != 0) std::raise(behaviour.signal_in_write_fifo);
  if (behaviour.end_in_write_fifo != nullptr) behaviour.end_in_write_fifo();
  RaiseIf(kInWriteFifo);
}
void FakeSync(tevtest_gpu*) { RaiseIf(kInSync); }
uint16_t FakeReadPe(tevtest_gpu*, uint32_t) {
  // Long past the guard's timeout, but not for ever: a guard that lets it pass fails the test.
  for (int i = 0; behaviour.hang_in_read_pe && i < 1000; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  RaiseIf(kInReadPe);
  return 0;
}
void FakeWritePe(tevtest_gpu*, uint32_t, uint16_t) { RaiseIf(kInWritePe); }
uint32_t FakeLines(tevtest_gpu*) {
  RaiseIf(kInLines);
  return 0;
}

const tevtest_gpu_module kFake = {
    .abi_version = TEVTEST_GPU_ABI_VERSION,
    .size = sizeof(tevtest_gpu_module),
    .name = "fake GPU",
    .create = FakeCreate,
    .destroy = FakeDestroy,
    .threading = FakeThreading,
    .set_fifo = FakeSetFifo,
    .write_fifo = FakeWriteFifo,
    .sync = FakeSync,
    .read_pe = FakeReadPe,
    .write_pe = FakeWritePe,
    .interrupt_lines = FakeLines,
    .read_register = nullptr,
    .waiting_inside_packet = nullptr,
};

// How the guard's lines begin: the program's name.
std::string Said() { return std::string(program_invocation_short_name) + ": "; }

std::atomic<int> raises_passed_on{0};
void HostRaise(void*, uint32_t) { raises_passed_on.fetch_add(1); }

class Guard : public testing::Test {
 protected:
  const tevtest_gpu_module* m = tevhost::GuardGpuModule(&kFake, "fake.so");
  tevtest_gpu* gpu = nullptr;

  void SetUp() override {
    behaviour = Behaviour{};
    raises_passed_on = 0;
  }

  void Create() {
    tevtest_gpu_host host{};
    host.size = sizeof host;
    host.raise_interrupt = HostRaise;
    gpu = m->create(&host);
    ASSERT_NE(gpu, nullptr);
  }

  // Every call of the table once, and what the guard said on stderr meanwhile.
  std::string CallEach() {
    testing::internal::CaptureStderr();
    const uint8_t bytes[32] = {};
    m->write_fifo(gpu, bytes, sizeof bytes);
    m->sync(gpu);
    m->read_pe(gpu, TEVTEST_PE_INTERRUPT_CONTROL);
    m->write_pe(gpu, TEVTEST_PE_INTERRUPT_CONTROL, 0);
    m->interrupt_lines(gpu);
    m->read_pe(gpu, TEVTEST_PE_INTERRUPT_CONTROL);  // a second time: said once
    return testing::internal::GetCapturedStderr();
  }
};

struct RaiseCase {
  const char* name;
  uint32_t raise_in;
  const char* says;  // "" when the rules allow it
  // Passed on to the host all the same; one inside interrupt_lines is dropped (the host calls
  // interrupt_lines to take a raise, which would raise again).
  bool passed_on = true;
};

void PrintTo(const RaiseCase& c, std::ostream* os) { *os << c.name; }

class RaiseInside : public Guard, public testing::WithParamInterface<RaiseCase> {};

TEST_P(RaiseInside, IsReportedOnceWhereTheRulesForbidIt) {
  behaviour.raise_in = GetParam().raise_in;
  Create();
  const std::string said = CallEach();
  const std::string says = GetParam().says;
  if (says.empty()) {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_EQ(said, Said() + "fake.so: the fake GPU raised interrupt lines 0x2 " + says +
                        " (the rules: on its own thread, or inside write_fifo, sync or write_pe)" +
                        (GetParam().passed_on ? "" : "; the host drops them") + "\n");
  }
  EXPECT_EQ(raises_passed_on.load() > 0, GetParam().passed_on);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RaiseInside,
    testing::Values(RaiseCase{"WriteFifo", kInWriteFifo, ""}, RaiseCase{"Sync", kInSync, ""},
                    RaiseCase{"WritePe", kInWritePe, ""},
                    RaiseCase{"ReadPe", kInReadPe, "inside read_pe"},
                    RaiseCase{"InterruptLines", kInLines, "inside interrupt_lines", false}),
    [](const testing::TestParamInfo<RaiseCase>& i) { return std::string(i.param.name); });

// A raise from a thread that never called the GPU: its own thread, if it has one.
std::string RaiseFromAnotherThread() {
  testing::internal::CaptureStderr();
  std::thread([] {
    given_host.raise_interrupt(given_host.context, TEVTEST_GPU_LINE_PE_TOKEN);
    given_host.raise_interrupt(given_host.context, TEVTEST_GPU_LINE_PE_TOKEN);
  }).join();
  return testing::internal::GetCapturedStderr();
}

TEST_F(Guard, AnOwnThreadGpuRaisesOnItsThread) {
  behaviour.threading = TEVTEST_GPU_OWN_THREAD;
  Create();
  EXPECT_EQ(RaiseFromAnotherThread(), "");
  EXPECT_EQ(raises_passed_on.load(), 2);
}

TEST_F(Guard, AHostDrivenGpuHasNoThreadToRaiseOn) {
  Create();
  EXPECT_EQ(RaiseFromAnotherThread(),
            Said() + "fake.so: the fake GPU raised interrupt lines 0x1 on a thread of its own, "
            "although it is host-driven (the rules: on its own thread, or inside write_fifo, "
            "sync or write_pe)\n");
  EXPECT_EQ(raises_passed_on.load(), 2);
}

TEST_F(Guard, AHostThreadOutsideEveryCallMayNotRaise) {
  behaviour.threading = TEVTEST_GPU_OWN_THREAD;
  Create();  // this thread has called the GPU: a host thread
  testing::internal::CaptureStderr();
  given_host.raise_interrupt(given_host.context, TEVTEST_GPU_LINE_PE_FINISH);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Said() + "fake.so: the fake GPU raised interrupt lines 0x2 on a host thread outside "
            "every call into it (the rules: on its own thread, or inside write_fifo, sync or "
            "write_pe)\n");
}

TEST_F(Guard, ARaiseAfterDestroyIsReportedOnceAndDropped) {
  Create();
  m->destroy(gpu);
  testing::internal::CaptureStderr();
  given_host.raise_interrupt(given_host.context, TEVTEST_GPU_LINE_PE_FINISH);
  given_host.raise_interrupt(given_host.context, TEVTEST_GPU_LINE_PE_FINISH);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            Said() + "fake.so: the fake GPU raised interrupt lines 0x2 after destroy; the host "
            "drops them\n");
  EXPECT_EQ(raises_passed_on.load(), 0);
}

TEST_F(Guard, KeepsTheModulesNameAndOptionalOperations) {
  EXPECT_STREQ(m->name, "fake GPU");
  EXPECT_EQ(m->read_register, nullptr);
  EXPECT_EQ(m->waiting_inside_packet, nullptr);
  behaviour.threading = TEVTEST_GPU_OWN_THREAD;
  Create();
  EXPECT_EQ(m->threading(gpu), TEVTEST_GPU_OWN_THREAD);
}

// Contract breaks that end the process: each with its line and status.
using GuardDeathTest = Guard;

TEST_F(GuardDeathTest, ACreateThatFailsEndsWithStatus2) {
  behaviour.create_fails = true;
  EXPECT_EXIT(Create(), testing::ExitedWithCode(2),
              "^" + Said() + "fake.so: the fake GPU could not be created \\(create returned NULL\\)\n$");
}

TEST_F(GuardDeathTest, AThreadingAnswerOtherThanTheTwoEndsWithStatus2) {
  behaviour.threading = 7;
  EXPECT_EXIT(Create(), testing::ExitedWithCode(2),
              "^" + Said() + "fake.so: the fake GPU answers threading\\(\\) with 7, neither "
              "TEVTEST_GPU_HOST_DRIVEN \\(0\\) nor TEVTEST_GPU_OWN_THREAD \\(1\\)\n$");
}

TEST_F(GuardDeathTest, ACallThatDoesNotReturnEndsWhenTheTimeoutPasses) {
  Create();
  behaviour.hang_in_read_pe = true;
  EXPECT_EXIT(
      {
        tevhost::StartGpuGuard({1, 3, ""});
        m->read_pe(gpu, TEVTEST_PE_TOKEN);
      },
      testing::ExitedWithCode(3),
      "^" + Said() + "fake.so: the fake GPU has not returned from read_pe in 1 s; ending "
      "\\(TEVTEST_GPU_TIMEOUT=0 waits for ever\\)\n$");
}

struct CrashCase {
  const char* name;
  int signal;
  const char* says;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class Crash : public Guard, public testing::WithParamInterface<CrashCase> {};
using CrashDeathTest = Crash;

TEST_P(CrashDeathTest, InsideACallNamesTheModuleAndTheCall) {
  Create();
  behaviour.signal_in_write_fifo = GetParam().signal;
  EXPECT_EXIT(
      {
        tevhost::StartGpuGuard({0, 3, ""});
        const uint8_t bytes[32] = {};
        m->write_fifo(gpu, bytes, sizeof bytes);
        std::_Exit(0);
      },
      [](int status) { return status != 0; },  // the signal, or a sanitizer's exit status
      std::string(Said() + "fake.so: the fake GPU crashed with ") + GetParam().says +
          " in write_fifo\n");
}

INSTANTIATE_TEST_SUITE_P(Cases, CrashDeathTest,
                         testing::Values(CrashCase{"Segv", SIGSEGV, "SIGSEGV"},
                                         CrashCase{"Bus", SIGBUS, "SIGBUS"},
                                         CrashCase{"Fpe", SIGFPE, "SIGFPE"},
                                         CrashCase{"Ill", SIGILL, "SIGILL"},
                                         CrashCase{"Abort", SIGABRT, "SIGABRT"}),
                         [](const testing::TestParamInfo<CrashCase>& i) { return std::string(i.param.name); });

TEST_F(GuardDeathTest, ACrashOnAnOwnThreadGpusThreadIsLaidToIt) {
  behaviour.threading = TEVTEST_GPU_OWN_THREAD;
  Create();
  EXPECT_EXIT(
      {
        tevhost::StartGpuGuard({0, 3, ""});
        std::thread([] { std::raise(SIGSEGV); }).join();  // a thread that never called the GPU
        std::_Exit(0);
      },
      [](int status) { return status != 0; },
      Said() + "SIGSEGV on a thread outside every call from the host: presumably fake.so: the "
               "fake GPU's own thread\n");
}

#if TEVTEST_GPU_MODULES
// A module that ends the process itself gives no outcome, whatever status it names: the line
// says who, how and where, and the host's status (3 unless the host chose another) replaces
// the module's.
struct EndCase {
  const char* name;
  void (*end)();
  const char* says;
  bool says_more_first = false;  // the function says something of its own first
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class End : public Guard, public testing::WithParamInterface<EndCase> {};
using EndDeathTest = End;

TEST_P(EndDeathTest, InsideACallNamesTheModuleTheCallAndHow) {
  Create();
  behaviour.end_in_write_fifo = GetParam().end;
  EXPECT_EXIT(
      {
        tevhost::StartGpuGuard({0, 3, ""});
        const uint8_t bytes[32] = {};
        m->write_fifo(gpu, bytes, sizeof bytes);
        std::_Exit(5);
      },
      testing::ExitedWithCode(3),
      "^" + (GetParam().says_more_first ? std::string(program_invocation_name) + ": fake\n" : std::string()) +
          Said() +
          "fake.so: the fake GPU ended the process with " + GetParam().says +
          " in write_fifo, which gives no outcome; ending with status 3\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndDeathTest,
    testing::Values(EndCase{"Exit0", [] { std::exit(0); }, "exit\\(0\\)"},
                    EndCase{"Exit1", [] { std::exit(1); }, "exit\\(1\\)"},
                    EndCase{"Exit2", [] { std::exit(2); }, "exit\\(2\\)"},
                    EndCase{"UnderscoreExit", [] { _exit(0); }, "_exit\\(0\\)"},
                    EndCase{"CapitalExit", [] { std::_Exit(0); }, "_Exit\\(0\\)"},
                    EndCase{"QuickExit", [] { std::quick_exit(0); }, "quick_exit\\(0\\)"},
                    // The C library's error() calls its own exit, past the guard's.
                    EndCase{"LibraryError", [] { error(1, 0, "fake"); },
                            "a C library function that calls exit", true}),
    [](const testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST_F(GuardDeathTest, AnEndOnAnOwnThreadGpusThreadIsLaidToIt) {
  behaviour.threading = TEVTEST_GPU_OWN_THREAD;
  Create();
  EXPECT_EXIT(
      {
        tevhost::StartGpuGuard({0, 3, ""});
        std::thread([] { std::exit(0); }).join();  // a thread that never called the GPU
        std::_Exit(5);
      },
      testing::ExitedWithCode(3),
      "^" + Said() + "fake.so: the fake GPU ended the process with exit\\(0\\) on a thread "
      "outside every call from the host \\(presumably its own\\), which gives no outcome; "
      "ending with status 3\n$");
}

// The host's own ends keep their status: outside every call, on a host thread.
TEST_F(GuardDeathTest, AnEndOutsideEveryCallIsTheHosts) {
  Create();
  EXPECT_EXIT(
      {
        tevhost::StartGpuGuard({0, 3, ""});
        const uint8_t bytes[32] = {};
        m->write_fifo(gpu, bytes, sizeof bytes);
        std::exit(6);
      },
      testing::ExitedWithCode(6), "^$");
}
#endif

}  // namespace
}  // namespace boundary_test
