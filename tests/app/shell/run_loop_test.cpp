// The run loop: one frame is input, audio, the frame, drawing, presenting, in that order; the
// window's input reaches the handler and the scenes' screen; a quit ends the run; a drawn frame
// can be written as a picture.
#include "app/shell/run_loop.h"

#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/platform/window.h"
#include "engine/render/image.h"
#include "engine/scene/runtime.h"
#include "tests/support/test_runtime.h"

namespace kavro {
namespace {

using engine::platform::Event;
using engine::platform::EventType;
using engine::platform::NullWindow;

struct Recorder : engine::Component {
  explicit Recorder(std::vector<std::string>* log) : log(log) {}
  void update() override { log->push_back("frame@" + std::to_string(runtime().time().time())); }
  std::vector<std::string>* log;
};

class RunLoopTest : public ::testing::Test {
 protected:
  // The scene load is only requested here. It completes while the loop steps, so a test that wants
  // to see frames has to step a few times first.
  void SetUp() override {
    fixture.rt().scenes().registerScene(
        "Main", [this](engine::Scene& s) { s.createObject("R").addComponent<Recorder>(&log); });
    (void)fixture.rt().scenes().loadSceneAsync("Main");
  }
  // Builds a loop on the fixture's runtime and clock; a null window is allowed. The event callback
  // captures the fixture and not the loop, so it stays valid when the loop is returned.
  RunLoop makeLoop(engine::platform::Window* window) {
    RunLoop::Parts parts;
    parts.runtime = &fixture.rt();
    parts.window = window;
    parts.simulatedClock = &fixture.clock();
    // Each step moves the simulated clock on by half a second.
    parts.frameSeconds = 0.5;
    RunLoop loop(parts);
    loop.onEvent = [this](const Event& e) {
      log.push_back(std::string(engine::platform::eventTypeName(e.type)));
    };
    return loop;
  }
  engine::testing::TestRuntime fixture;
  std::vector<std::string> log;
};

TEST_F(RunLoopTest, InputThenTheFrameThenDrawingThenPresenting) {
  NullWindow window({300, 200});
  RunLoop loop = makeLoop(&window);
  loop.onDraw = [&] { log.push_back("draw"); };
  // Reads the number of presents from inside the callback, which shows whether this frame has been
  // presented yet.
  loop.onDrawn = [&] { log.push_back("drawn, presented " + std::to_string(window.presents())); };
  // Gets the scene loaded and running; what these steps logged is then thrown away.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(loop.step());
  log.clear();

  window.push(Event::mouseDown({1, 2}));
  window.push(Event::keyDown(engine::platform::Key::A));
  ASSERT_TRUE(loop.step());
  // Three presents during onDrawn and four after the step prove that presenting comes last. The
  // scene time is 1.0 and not 4 x 0.5 = 2.0, so not every step so far has counted towards it.
  EXPECT_EQ(log, (std::vector<std::string>{"MouseDown", "KeyDown", "frame@1.000000", "draw",
                                           "drawn, presented 3"}));
  EXPECT_EQ(window.presents(), 4);
  EXPECT_EQ(loop.frames(), 4);
}

TEST_F(RunLoopTest, AResizeReachesTheScenesScreenAndAQuitEndsTheRun) {
  // A window of 400 by 300 at scale 2 gives a screen of 800 by 600 pixels and 2 x 96 = 192 dpi.
  NullWindow window({400, 300}, 2);
  RunLoop loop = makeLoop(&window);
  EXPECT_EQ(fixture.rt().screen().width, 800) << "the screen is the window's from the start";
  EXPECT_EQ(fixture.rt().screen().height, 600);
  EXPECT_FLOAT_EQ(fixture.rt().screen().dpi, 192);

  window.push(Event::resized({300, 500}, {300, 500}, 1));
  ASSERT_TRUE(loop.step());
  EXPECT_EQ(fixture.rt().screen().width, 300);
  EXPECT_EQ(fixture.rt().screen().height, 500) << "now portrait";
  EXPECT_FLOAT_EQ(fixture.rt().screen().dpi, 96);

  fixture.rt().time().setKeepScreenAwake(true);
  // The scenes' wish to stay awake reaches the window during a step, not at the moment it is set.
  ASSERT_TRUE(loop.step());
  EXPECT_TRUE(window.keepAwake());

  window.push(Event::quit());
  EXPECT_FALSE(loop.step()) << "the frame of the quit is the last";
  EXPECT_FALSE(loop.step());
  // The resize, the keep-awake step and the quit make three; the step after the quit adds no
  // frame.
  EXPECT_EQ(loop.frames(), 3);
}

TEST_F(RunLoopTest, WithoutAWindowOnlyTimeAndFramesRun) {
  RunLoop loop = makeLoop(nullptr);
  ASSERT_TRUE(loop.step());
  ASSERT_TRUE(loop.step());
  // Two steps of 0.5 seconds each, although there is no window to draw to.
  EXPECT_DOUBLE_EQ(fixture.clock().seconds(), 1.0);
  fixture.rt().requestQuit();
  EXPECT_FALSE(loop.step()) << "a quit the scenes asked for ends it too";
}

TEST_F(RunLoopTest, APacedLoopSleepsOutTheRestOfEachFrameAtTheTargetRate) {
  // A fake steady clock: each frame's work takes `work` seconds, a sleep moves the clock on.
  double now = 0, work = 0.005;
  std::vector<double> sleeps;
  RunLoop::Parts parts;
  parts.runtime = &fixture.rt();
  parts.simulatedClock = &fixture.clock();
  parts.paced = true;
  // Each reading of the clock costs one frame's work, which stands in for the time a real frame
  // takes.
  parts.now = [&] { return now += work; };
  parts.sleep = [&](double s) {
    sleeps.push_back(s);
    // The sleep must move the clock as well, or the loop would find no time passed and its next
    // wait would be wrong.
    now += s;
  };
  RunLoop loop(parts);
  struct Case {
    int fps;
    double work;
    double sleep;  ///< expected per frame; 0: none
  };
  // At 30 frames a second a frame has 33.3 ms, so 5 ms of work leave 28.3 ms to sleep; at 60 it
  // has 16.7 ms and 11.7 ms are left. Work of 50 ms overruns its 33.3 ms and leaves nothing.
  for (const Case c :
       {Case{30, 0.005, 1.0 / 30 - 0.005}, Case{60, 0.005, 1.0 / 60 - 0.005}, Case{30, 0.050, 0}}) {
    fixture.rt().time().setTargetFrameRate(c.fps);
    work = c.work;
    ASSERT_TRUE(loop.step());  // settles at the new rate
    sleeps.clear();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(loop.step());
    if (c.sleep == 0) {
      EXPECT_TRUE(sleeps.empty()) << "a frame that runs long is not followed by a rush";
      continue;
    }
    ASSERT_EQ(sleeps.size(), 4u) << c.fps;
    for (double s : sleeps) EXPECT_NEAR(s, c.sleep, 1e-9) << c.fps;
  }

  // Not paced (simulated runs): never waits.
  parts.paced = false;
  // The sleep function is still set in these parts, so a wait would be recorded if the loop made
  // one.
  RunLoop free(parts);
  sleeps.clear();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(free.step());
  EXPECT_TRUE(sleeps.empty());
}

TEST(RunLoopScreenshot, WritesTheFrameAsDrawn) {
  auto window = NullWindow::withScreen({{40, 30}, 1});
  if (!window) GTEST_SKIP() << "no headless OpenGL here: " << window.message();
  engine::testing::TempDir dir;
  RunLoop::Parts parts;
  parts.window = window.value().get();
  RunLoop loop(parts);
  loop.onDraw = [&] {
    auto* gl = window.value()->gl();
    gl->makeCurrent();
    // Screenshot reads the window's screen, so the drawing has to go into its framebuffer and not
    // into whichever one happens to be bound.
    glBindFramebuffer(GL_FRAMEBUFFER, gl->screenFramebuffer());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  };
  // The picture is taken between drawing and presenting, while the finished frame is still in the
  // framebuffer.
  loop.onDrawn = [&] { ASSERT_TRUE(RunLoop::Screenshot(*window.value(), dir.path() / "f.png")); };
  ASSERT_TRUE(loop.step());
  auto bytes = engine::files::read(dir.path() / "f.png");
  ASSERT_TRUE(bytes);
  auto image = engine::render::decodePng(*bytes);
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(image->width, 40);
  // The middle pixel: full green in channel 1 and no red in channel 0, as the clear colour asked
  // for.
  EXPECT_EQ(image->pixel(20, 15)[1], 255);
  EXPECT_EQ(image->pixel(20, 15)[0], 0);

  NullWindow blind;
  EXPECT_FALSE(RunLoop::Screenshot(blind, dir.path() / "g.png")) << "no screen, no picture";
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "g.png"));
}

}  // namespace
}  // namespace kavro
