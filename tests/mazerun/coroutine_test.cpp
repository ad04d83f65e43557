/*
 * Moves control between a main program and two coroutines, and checks the order of the moves, the
 * caller each side is told of, and what survives on its stack. Entry routines and test bodies
 * share the file-level records and append to one trace string, so its words show the path control
 * took. resetAll comes first in each test; a record then needs prepareCoroutine before the first
 * transfer to it. An entry routine must leave by a transfer or finishCoroutine, because returning
 * ends the program.
 */
#include "mazerun/coroutine.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstddef>
#include <string>

namespace mazerun {

namespace {

CoroutineRecord mainRecord;
CoroutineRecord a, b;
std::string trace;

void resetAll() {
  mainRecord = CoroutineRecord{};
  a = CoroutineRecord{};
  b = CoroutineRecord{};
  trace.clear();
  setCurrentCoroutine(&mainRecord);
}

bool blocked(int signal) {
  sigset_t mask;
  // A null new set makes sigprocmask only report the mask, so asking changes nothing.
  sigprocmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// A starts B; B hands control straight back to the main program with a fixed transfer.
void fixedB(CoroutineRecord* caller, CoroutineValues) {
  trace += caller == &a ? "B<-A " : "B<-? ";
  resumeFixedCoroutine(&mainRecord);
  trace += "B-resumed ";
  resumeFixedCoroutine(&mainRecord);
  ADD_FAILURE() << "B resumed twice";
  // Keeps the routine from returning even after a recorded failure; a return would end the whole
  // test program.
  for (;;) resumeFixedCoroutine(&mainRecord);
}

void fixedA(CoroutineRecord* caller, CoroutineValues) {
  trace += caller == &mainRecord ? "A<-main " : "A<-? ";
  ASSERT_TRUE(prepareCoroutine(b, fixedB, {}));
  // A stays suspended in this call for the rest of the test, and its stack is released without A
  // running again.
  resumeCoroutine(&b);
  ADD_FAILURE() << "A resumed";
  for (;;) resumeFixedCoroutine(&mainRecord);
}

TEST(Coroutine, FixedTransferToMainFromANestedCoroutineResumesMainAfterItsCall) {
  resetAll();
  int local = 1234;
  CoroutineRecord* back = nullptr;
  ASSERT_TRUE(prepareCoroutine(a, fixedA, {}));
  // This one call spans three transfers: main to A, A to B, and B straight back here.
  back = resumeCoroutine(&a);
  trace += "main ";
  EXPECT_EQ(back, nullptr);  // a fixed transfer delivers no caller record
  EXPECT_EQ(local, 1234);
  EXPECT_EQ(currentCoroutine(), &mainRecord);
  // B was suspended inside its transfer call and continues there.
  back = resumeCoroutine(&b);
  trace += "main";
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(trace, "A<-main B<-A main B-resumed main");
  releaseCoroutine(a);
  releaseCoroutine(b);
  EXPECT_EQ(coroutineStacksInUse(), 0u);
}

void selfTransfer(CoroutineRecord*, CoroutineValues values) {
  // Locals on this stack, compared after the transfer to show that a transfer to oneself leaves
  // the running frame intact.
  uint16_t x = values.words[0];
  double y = 2.5;
  CoroutineRecord* got = resumeCoroutine(&a);
  trace += got == &a && x == values.words[0] && y == 2.5 ? "self-ok " : "self-bad ";
  resumeCoroutine(&mainRecord);
  for (;;) resumeFixedCoroutine(&mainRecord);
}

TEST(Coroutine, SelfTransferReceivesItsOwnRecord) {
  resetAll();
  int local = 77;
  EXPECT_EQ(resumeCoroutine(&mainRecord), &mainRecord);
  EXPECT_EQ(local, 77);
  ASSERT_TRUE(prepareCoroutine(a, selfTransfer, {{9, 0, 0, 0}, nullptr}));
  EXPECT_EQ(resumeCoroutine(&a), &a);  // a resumed us with resumeCoroutine
  EXPECT_EQ(trace, "self-ok ");
  releaseCoroutine(a);
}

void showValues(CoroutineRecord* caller, CoroutineValues values) {
  auto* out = static_cast<std::string*>(values.data);
  *out = std::to_string(values.words[0]) + "," + std::to_string(values.words[1]) + "," +
         std::to_string(values.words[2]) + "," + std::to_string(values.words[3]) +
         (caller == &mainRecord ? " from main" : caller ? " from other" : " from nobody");
  for (;;) resumeFixedCoroutine(&mainRecord);
}

TEST(Coroutine, InitialValuesAndCallerReachTheFirstRun) {
  struct Case {
    CoroutineValues values;
    bool fixed;
    const char* expected;
  };
  std::string seen;
  const Case cases[] = {
      {{{1, 3, 2, 0}, &seen}, false, "1,3,2,0 from main"},
      {{{65535, 0, 80, 24}, &seen}, true, "65535,0,80,24 from nobody"},
  };
  for (const Case& c : cases) {
    resetAll();
    // Text left by the case before must not pass for this one's.
    seen.clear();
    ASSERT_TRUE(prepareCoroutine(a, showValues, c.values));
    if (c.fixed)
      resumeFixedCoroutine(&a);
    else
      resumeCoroutine(&a);
    EXPECT_EQ(seen, c.expected);
    releaseCoroutine(a);
  }
}

// Two coroutines pass a counter back and forth; every transfer must keep their locals.
constexpr int roundTrips = 5000;

void pingPong(CoroutineRecord*, CoroutineValues values) {
  // words[0] is the routine's own number: 0 runs as a and transfers to b, 1 runs as b and
  // transfers to a.
  CoroutineRecord* partner = values.words[0] == 0 ? &b : &a;
  long sum = 0;
  for (int i = 0; i < roundTrips; ++i) {
    sum += i;
    // Round i of a ends with b's transfer of round i, so a completes its loop first while b still
    // waits in round 4999.
    CoroutineRecord* from = resumeCoroutine(partner);
    // b's last transfer is answered by the main program after a has finished.
    const bool last = values.words[0] == 1 && i == roundTrips - 1;
    if (from != (last ? &mainRecord : partner))
      ADD_FAILURE() << "wrong caller at round " << i;
  }
  trace += std::to_string(values.words[0]) + ":" + std::to_string(sum) + " ";
  finishCoroutine(&mainRecord);
}

TEST(Coroutine, ManyRoundTripsKeepStateAndReleaseEveryStack) {
  for (int run = 0; run < 20; ++run) {
    resetAll();
    ASSERT_TRUE(prepareCoroutine(a, pingPong, {{0, 0, 0, 0}, nullptr}));
    ASSERT_TRUE(prepareCoroutine(b, pingPong, {{1, 0, 0, 0}, nullptr}));
    // Counted before either coroutine has run, so preparing is what takes a stack. finishCoroutine
    // must give it back, as this test never calls releaseCoroutine.
    EXPECT_EQ(coroutineStacksInUse(), 2u);
    resumeCoroutine(&a);  // a finishes first and comes back here
    resumeCoroutine(&b);  // b is still inside its last transfer
    // 5000 * 4999 / 2 = 12497500, which each side adds up in a local across its transfers.
    const long sum = long(roundTrips) * (roundTrips - 1) / 2;
    ASSERT_EQ(trace, "0:" + std::to_string(sum) + " 1:" + std::to_string(sum) + " ");
    EXPECT_EQ(coroutineStacksInUse(), 0u);
  }
}

void blockUsr1(CoroutineRecord*, CoroutineValues) {
  trace += blocked(SIGUSR1) ? "start-blocked " : "start-open ";
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, nullptr);
  resumeCoroutine(&mainRecord);
  trace += blocked(SIGUSR1) ? "again-blocked" : "again-open";
  for (;;) resumeCoroutine(&mainRecord);
}

TEST(Coroutine, EachCoroutineResumesWithItsOwnSignalMaskAndLinkIsUntouched) {
  resetAll();
  ASSERT_FALSE(blocked(SIGUSR1));
  ASSERT_TRUE(prepareCoroutine(a, blockUsr1, {}));
  // Written after prepareCoroutine and checked after two round trips, so it is the transfers that
  // must leave link alone, in both records.
  a.link[0] = 1;
  a.link[3] = 0xA5;
  mainRecord.link[0] = 0x5A;
  resumeCoroutine(&a);
  EXPECT_FALSE(blocked(SIGUSR1));
  resumeCoroutine(&a);
  EXPECT_FALSE(blocked(SIGUSR1));
  EXPECT_EQ(trace, "start-open again-blocked");
  EXPECT_EQ(a.link[0], 1);
  EXPECT_EQ(a.link[3], 0xA5);
  EXPECT_EQ(mainRecord.link[0], 0x5A);
  static_assert(offsetof(CoroutineRecord, link) == 0);
  releaseCoroutine(a);
}

// The volatile array and the addition after the inner call keep every level's frame on the stack.
// A million levels of at least 512 bytes need over 500 MB, so a small stack runs out long before
// the depth limit.
int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return depth > 1000000 ? frame[0] : recurse(depth + 1) + frame[0];
}

void overflow(CoroutineRecord*, CoroutineValues) {
  trace += std::to_string(recurse(0));
  for (;;) resumeCoroutine(&mainRecord);
}

void returns(CoroutineRecord*, CoroutineValues) {}

TEST(CoroutineDeathTest, StackOverflowTrapsAndReturningEntryEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // If preparing fails, the statement ends normally and the death test fails, so a missing stack
  // cannot pass for an overflow. The empty pattern accepts whatever the dying process prints.
  EXPECT_DEATH(
      {
        resetAll();
        if (prepareCoroutine(a, overflow, {}, 64 * 1024)) resumeCoroutine(&a);
      },
      "");
  EXPECT_DEATH(
      {
        resetAll();
        if (prepareCoroutine(a, returns, {})) resumeCoroutine(&a);
      },
      "entry routine returned");
}

}  // namespace

}  // namespace mazerun
