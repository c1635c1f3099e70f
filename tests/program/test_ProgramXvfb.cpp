// The program on a virtual X display. With "-debug" the game window shows
// the frame-rate overlay over the room, and the debug form's window stands
// beside it: a screenshot of the whole screen is checked for both. A script
// error shows the error dialog, answered by a key as a player would.
#include "../support/Xvfb.h"
#include "Pack.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Image {
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB
    uint32_t At(int32_t x, int32_t y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

uint32_t Be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint32_t(uint8_t(s[at + 3]));
}

// An XWD dump of a 24-bit TrueColor screen (pixels of 3 or 4 bytes).
bool ParseXwd(const std::string& data, Image* out) {
    if (data.size() < 100) return false;
    const uint32_t headerSize = Be32(data, 0), width = Be32(data, 16), height = Be32(data, 20);
    const uint32_t byteOrder = Be32(data, 28), bitsPerPixel = Be32(data, 44), bytesPerLine = Be32(data, 48);
    const uint32_t colours = Be32(data, 76);
    const size_t start = size_t(headerSize) + size_t(colours) * 12;
    const size_t bytes = bitsPerPixel / 8;
    if ((bytes != 3 && bytes != 4) || data.size() < start + size_t(bytesPerLine) * height) return false;
    out->width = int32_t(width);
    out->height = int32_t(height);
    out->rgb.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const size_t at = start + size_t(y) * bytesPerLine + size_t(x) * bytes;
            const uint32_t b0 = uint8_t(data[at]), b1 = uint8_t(data[at + 1]), b2 = uint8_t(data[at + 2]);
            const uint32_t p = byteOrder == 0 ? b0 | b1 << 8 | b2 << 16 : b2 | b1 << 8 | b0 << 16;
            out->rgb[size_t(y) * width + x] = p & 0xFFFFFF;
        }
    return true;
}

// The room's colour: one full channel (red or blue, by how the colour's
// bytes are read), the others dark.
bool Red(uint32_t c) {
    const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return g < 60 && ((r > 200 && b < 60) || (b > 200 && r < 60));
}
bool White(uint32_t c) { return (c >> 16) > 230 && ((c >> 8) & 0xFF) > 230 && (c & 0xFF) > 230; }
int32_t Brightness(uint32_t c) { return int32_t((c >> 16) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3; }

class ProgramXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (m_x.Display().empty()) GTEST_SKIP() << "no X display could be started (Xvfb missing)";
        if (system("command -v xwd > /dev/null 2>&1") != 0) GTEST_SKIP() << "xwd is missing";
        m_dir = fs::temp_directory_path() / ("qm_xvfb_" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        Pack("overlay_window");
    }
    void Pack(const char* game) {
        std::string error;
        ASSERT_TRUE(Pack_Directory((fs::path(QM_TEST_SOURCE_DIR) / game).string(), (m_dir / "game.win").string(),
                                   &error))
            << error;
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty() && !HasFailure()) fs::remove_all(m_dir);
    }
    // "-debug" before the game it is for.
    void Start(std::vector<std::string> args = {"-debug", "-game", "game.win", "-output", "log.txt", "-noaudio"}) {
        const std::string display = "DISPLAY=" + m_x.Display();
        const std::string home = "XDG_DATA_HOME=" + m_dir.string();
        const std::string config = "XDG_CONFIG_HOME=" + m_dir.string();
        std::vector<std::string> env = {display, home, config, "GDK_BACKEND=" + m_gdkBackend, "NO_AT_BRIDGE=1",
                                        // GTK's caches live as long as the process.
                                        "ASAN_OPTIONS=detect_leaks=0", "PATH=/usr/bin:/bin"};
        args.insert(args.begin(), QM_QUILLMERE_EXE);
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string out = (m_dir / "out.txt").string();
        m_pid = fork();
        if (m_pid == 0) {
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || chdir(m_dir.c_str()) != 0) _exit(127);
            dup2(fd, 1);
            dup2(fd, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
    }
    // Tries every 50 ms, at most 20 a second asked for.
    static void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
    bool WaitForLog(const std::string& line, int seconds) {
        bool exited = false;
        const bool found = test_support::WaitFor(
            [&] {
                if (Read(m_dir / "log.txt").find(line) != std::string::npos) return true;
                int status = 0;
                exited = waitpid(m_pid, &status, WNOHANG) == m_pid;
                return exited;
            },
            Nap, seconds * 20);
        if (exited) m_pid = -1;
        return found && !exited;
    }
    bool Screenshot(Image* image) {
        const std::string file = (m_dir / "screen.xwd").string();
        const std::string command = "DISPLAY=" + m_x.Display() + " xwd -root -silent -out " + file;
        return system(command.c_str()) == 0 && ParseXwd(Read(file), image);
    }
    int WaitForExit(int seconds) {
        int status = 0;
        if (!test_support::WaitFor([&] { return waitpid(m_pid, &status, WNOHANG) != 0; }, Nap, seconds * 20))
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The top-level window named name, polled for at most seconds; 0 when
    // none came (or the program ended first).
    Window WaitForWindow(Display* x, const char* name, int seconds) {
        // A window listed by the query may be gone by the time it is read
        // (GTK makes and drops helper windows); Xlib's default handler would
        // end the test for that BadWindow.
        XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Window found = 0;
        test_support::WaitFor(
            [&] {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
                    for (unsigned i = 0; i < count && !found; ++i) {
                        char* title = nullptr;
                        XWindowAttributes a;
                        if (XFetchName(x, children[i], &title) && title && std::string(title) == name &&
                            XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable)
                            found = children[i];
                        if (title) XFree(title);
                    }
                    if (children) XFree(children);
                }
                int status = 0;
                return found != 0 || waitpid(m_pid, &status, WNOHANG) == m_pid;
            },
            Nap, seconds * 20);
        XSync(x, False);
        XSetErrorHandler(before);
        return found;
    }

    XvfbDisplay m_x;
    fs::path m_dir;
    pid_t m_pid = -1;
    std::string m_gdkBackend = "x11";  // another backend keeps GTK from starting here
};

TEST_F(ProgramXvfb, TheOverlayDrawsOverTheGameAndTheDebugFormStandsBesideIt) {
    Start();
    ASSERT_TRUE(WaitForLog("ready", 60)) << Read(m_dir / "out.txt");
    // Screenshots until the game window (the red room) and the debug form
    // (a light window at the right edge) both show.
    Image screen;
    int32_t left = 0, top = 0, right = -1, bottom = 0;
    const auto shown = [&] {
        if (!Screenshot(&screen)) return false;
        left = screen.width, top = screen.height, right = -1, bottom = -1;
        for (int32_t y = 0; y < screen.height; ++y)
            for (int32_t x = 0; x < screen.width; ++x)
                if (Red(screen.At(x, y))) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        return right >= 0 && Brightness(screen.At(screen.width - 200, 150)) > 200;
    };
    test_support::WaitFor(shown, Nap, 60 * 20);

    // The game window: the red room.
    ASSERT_GE(right, 0) << "no game window on the screen";
    EXPECT_GE(right - left + 1, 240);
    EXPECT_LE(right - left + 1, 260);
    EXPECT_GE(bottom - top + 1, 170) << "the overlay covers a few rows at the top";
    // The overlay: bars across rows 10..19 and the white frame-rate text
    // above them, over the red room.
    int32_t bar = 0, text = 0, redBelow = 0;
    const int32_t windowTop = bottom - 191;
    for (int32_t x = left; x <= right; ++x) {
        for (int32_t y = windowTop + 11; y < windowTop + 19; ++y) bar += !Red(screen.At(x, y));
        for (int32_t y = windowTop; y < windowTop + 10; ++y) text += White(screen.At(x, y));
        redBelow += Red(screen.At(x, windowTop + 100));
    }
    EXPECT_GT(bar, 0) << "no timing bars (their length is the frame's share of a fifteenth of a second)";
    EXPECT_GT(text, 10) << "no frame-rate line";
    EXPECT_EQ(redBelow, right - left + 1) << "the room below the overlay is plain";

    // The debug form at the right edge: a light window with dark text.
    int32_t light = 0, dark = 0, total = 0;
    for (int32_t y = 0; y < 300; ++y)
        for (int32_t x = screen.width - 370; x < screen.width - 20; ++x) {
            const int32_t b = Brightness(screen.At(x, y));
            light += b > 200;
            dark += b < 90;
            ++total;
        }
    EXPECT_GT(light, total / 2) << "no debug form";
    EXPECT_GT(dark, 200) << "the debug form shows no text";

    EXPECT_EQ(WaitForExit(60), 0) << Read(m_dir / "out.txt");
    EXPECT_NE(Read(m_dir / "log.txt").find("ready"), std::string::npos);
}

}  // namespace

// A script error that may be ignored stops the game at the error dialog
// until it is answered: Escape (as closing it) is Ignore and the game goes
// on to its own end; Return presses Abort, the default, and the game ends
// with the fatal status. The dialog must show on a desktop that has none of
// the X server's own fonts, as this virtual display has none.
TEST_F(ProgramXvfb, TheErrorDialogWaitsForTheAnswer) {
    Pack("error_dialog");
    const struct {
        KeySym key;
        int status;
    } cases[] = {{XK_Escape, 0}, {XK_Return, 255}};
    Display* x = XOpenDisplay(m_x.Display().c_str());
    ASSERT_NE(x, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key == XK_Escape ? "Escape" : "Return");
        fs::remove(m_dir / "log.txt");
        Start({"-game", "game.win", "-output", "log.txt", "-noaudio"});
        const Window dialog = WaitForWindow(x, "Code Error...", 60);
        ASSERT_NE(dialog, 0u) << "no error dialog\n" << Read(m_dir / "out.txt");
        const std::string log = Read(m_dir / "log.txt");
        EXPECT_NE(log.find("before"), std::string::npos) << log;
        EXPECT_EQ(log.find("continued"), std::string::npos) << "the game went on while the dialog was open";
        // The server queues the key after the focus change it reports, and
        // the dialog takes its events in that order.
        XSetInputFocus(x, dialog, RevertToParent, CurrentTime);
        EXPECT_TRUE(test_support::WaitFor(
            [&] {
                Window focus = 0;
                int revert = 0;
                XGetInputFocus(x, &focus, &revert);
                return focus == dialog;
            },
            Nap, 20));
        const KeyCode code = XKeysymToKeycode(x, c.key);
        XTestFakeKeyEvent(x, code, True, CurrentTime);
        XTestFakeKeyEvent(x, code, False, CurrentTime);
        XSync(x, False);
        EXPECT_EQ(WaitForExit(60), c.status) << Read(m_dir / "out.txt");
        EXPECT_NE(Read(m_dir / "log.txt").find("continued"), std::string::npos);
        EXPECT_NE(Read(m_dir / "out.txt").find("boom"), std::string::npos) << "the report reaches the terminal too";
    }
    XCloseDisplay(x);
}

// On a desktop where GTK cannot start, SDL shows the message boxes, but it
// has no text entry, login box or file chooser: each of those says on
// standard error that it could not be shown and answers Cancel, so the game
// goes on and the terminal tells why nothing was asked.
TEST_F(ProgramXvfb, WithoutGtkTheInputBoxesSaySoAndAnswerCancel) {
    Pack("input_boxes");
    m_gdkBackend = "wayland";  // no Wayland display: GTK does not start
    Start({"-game", "game.win", "-output", "log.txt", "-noaudio"});
    ASSERT_EQ(WaitForExit(60), 0) << Read(m_dir / "out.txt");
    const std::string out = Read(m_dir / "out.txt");
    for (const char* said : {"quillmere: the text entry could not be shown (", "Your name?",
                             "quillmere: the text entry could not be shown (", "How many?",
                             "quillmere: the file chooser could not be shown (",
                             "quillmere: the login box could not be shown ("})
        EXPECT_NE(out.find(said), std::string::npos) << said << "\n" << out;
    EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    const std::string log = Read(m_dir / "log.txt");
    for (const char* line : {"string []", "integer ", "file []", "login status 0"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}
