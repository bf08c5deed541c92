/*
 * Checks when RendererLosses answers that a lost renderer should be reloaded and when it refuses.
 * The loss times are made up and passed in, so no test waits. A last test checks the form of the
 * message text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/renderer_losses.hpp"

namespace kinlume {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RendererLosses, ReloadsUntilThreeLossesFallWithinAMinute) {
  struct Case {
    std::string name;
    std::vector<milliseconds> losses;  // since the start, in order
    std::vector<bool> reloads;         // the answer to each
  };
  // The window is just under 60 seconds: a third loss at 59.999 s gets false, but at 60 s the
  // first no longer counts. In the last case the loss at 70 s has only the one at 50 s near it,
  // while 100 s has both.
  const std::vector<Case> cases = {
      {"one loss", {milliseconds(0)}, {true}},
      {"two at once", {milliseconds(0), milliseconds(0)}, {true, true}},
      {"three at once", {milliseconds(0), milliseconds(0), milliseconds(0)}, {true, true, false}},
      {"three within the minute",
       {seconds(0), seconds(30), seconds(59) + milliseconds(999)},
       {true, true, false}},
      {"the third a minute after the first",
       {seconds(0), seconds(30), seconds(60)},
       {true, true, true}},
      {"one every 31 seconds",
       {seconds(0), seconds(31), seconds(62), seconds(93)},
       {true, true, true, true}},
      {"two, a pause, then three close together",
       {seconds(0), seconds(1), seconds(120), seconds(121), seconds(122)},
       {true, true, true, true, false}},
      {"a pair slides into a third",
       {seconds(0), seconds(50), seconds(70), seconds(100)},
       {true, true, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // New for each case, so losses do not carry over.
    RendererLosses losses;
    const RendererLosses::Clock::time_point start{seconds(1000)};
    std::vector<bool> answers;
    for (milliseconds at : c.losses) answers.push_back(losses.reload_after_loss(start + at));
    EXPECT_EQ(answers, c.reloads);
  }
}

TEST(RendererLosses, TheMessageSaysWhatHappenedInOneLine) {
  const std::string text(kRendererLostMessage);
  EXPECT_EQ(text.rfind("error while running Kinlume parent app: ", 0), 0u);
  EXPECT_NE(text.find("renderer"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace kinlume
