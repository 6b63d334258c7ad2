/*
 * Runs NativePresetIo against a shell script that stands in for zenity, so that real child
 * processes, replies and files are exercised without a desktop. A test starts a request, may call
 * args() to wait for the script and see its command line, then calls answer() to release it and
 * settle() to poll for the result. Test and script communicate only through small files in the
 * fixture's bin directory, so the order in which those files appear matters. The plain tests at
 * either end check dialog_argv directly and the behaviour of a default-constructed object.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tessaplate-host-native/native_preset_io.hpp"

using namespace tessaplate_host_native;
namespace fs = std::filesystem;
using Kind = IoEvent::Kind;

namespace {

std::string get(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void put(const fs::path& p, const std::string& text) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the script or the code under test can read the full text straight afterwards.
    std::ofstream(p, std::ios::binary) << text;
}

// A stand-in dialog program: records its arguments, waits until the test lets it answer,
// then prints the reply file and exits with the code file's status.
constexpr const char* FAKE_DIALOG = R"(#!/bin/sh
dir=$(dirname "$0")
echo $$ > "$dir/pid"
: > "$dir/args.tmp"
for a in "$@"; do printf '%s\n' "$a" >> "$dir/args.tmp"; done
mv "$dir/args.tmp" "$dir/args"
while [ ! -e "$dir/go" ]; do sleep 0.01; done
cat "$dir/reply"
exit $(cat "$dir/code")
)";

class PresetIoTest : public ::testing::Test {
  protected:
    // Each test gets its own fresh directory. Files a test chooses go directly in root, while the
    // script and its control files stay in bin, which lets a test check root for leftovers.
    void SetUp() override {
        char tmpl[] = "/tmp/zorta-presetio-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root = tmpl;
        bin = root / "bin";
        fs::create_directories(bin);
        put(bin / "zenity", FAKE_DIALOG);
        // The script needs its execute bit, because it is started as a program rather than handed
        // to a shell.
        fs::permissions(bin / "zenity", fs::perms::owner_all);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    DialogSettings fake() const {
        DialogSettings s;
        s.program = (bin / "zenity").native();
        return s;
    }
    // Lets the open dialog answer with a chosen path (or none) and an exit status.
    void answer(const std::string& reply, int code) {
        put(bin / "reply", reply);
        put(bin / "code", std::to_string(code));
        // The go file must come last: the script loops until it exists and then reads reply and
        // code at once, so writing it earlier could release the script before its answer is ready.
        put(bin / "go", "");
    }
    // Needed before a second dialog in the same test. A leftover go file would let the new script
    // answer immediately with the old reply, and a leftover args file would make args() return the
    // previous command line.
    void reset_answer() {
        fs::remove(bin / "go");
        fs::remove(bin / "args");
    }
    // Waits up to about 10 seconds (2000 tries of 5 ms) and returns an empty vector if the script
    // never started. The program name is not recorded, so indexes are one lower than in
    // dialog_argv: the title of an export is at 4 here and at 5 there.
    std::vector<std::string> args() {
        // The fake moves its argument file into place once it is complete.
        for (int i = 0; i < 2000 && !fs::exists(bin / "args"); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::ifstream f(bin / "args");
        std::vector<std::string> out;
        for (std::string line; std::getline(f, line);)
            out.push_back(line);
        return out;
    }
    // Polls as the editor's tick does until the dialog has closed.
    std::optional<IoEvent> settle(NativePresetIo& io) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Taking the event comes before asking dialog_open(), since a finished dialog may
            // already have its result waiting and an early return would lose it.
            if (auto e = io.take_event())
                return e;
            if (!io.dialog_open())
                return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the dialog never closed";
        return std::nullopt;
    }

    fs::path root, bin;
};

}  // namespace

TEST(PresetIoDialogs, TitlesAndFiltersFollowTheSuggestedName) {
    struct Case {
        const char* suggested;
        const char* title;
        const char* filter;
    };
    // The suffix match is case-sensitive: only the exact ending .presetbank selects the library
    // wording, so Mine.PRESETBANK and a name without an extension are both treated as a single
    // preset.
    const Case cases[] = {
        {"User presets.presetbank", "Export User Presets", "Preset library | *.presetbank"},
        {"Pad.preset", "Export Preset", "Preset | *.preset"},
        {"Mine.PRESETBANK", "Export Preset", "Preset | *.preset"},
        {"no extension", "Export Preset", "Preset | *.preset"},
    };
    for (const Case& c : cases) {
        const auto argv =
            dialog_argv("zenity", DialogStyle::Zenity, export_request(c.suggested), std::nullopt);
        EXPECT_EQ(argv, (std::vector<std::string>{
                            "zenity", "--file-selection", "--save", "--confirm-overwrite",
                            std::string("--filename=") + c.suggested, std::string("--title=") + c.title,
                            std::string("--file-filter=") + c.filter}));
    }
    EXPECT_EQ(
        dialog_argv("zenity", DialogStyle::Zenity, import_request(), 77),
        (std::vector<std::string>{"zenity", "--file-selection", "--title=Import Presets",
                                  "--file-filter=Preset or library | *.preset *.presetbank", "--attach=77"}));

    // The expected start directory is HOME when it is an absolute path and the current directory
    // otherwise. Joining the suggested name to it also keeps a leading dash, as in -Pad.preset,
    // from reaching kdialog as an option.
    const char* home = std::getenv("HOME");
    const std::string start = home != nullptr && *home == '/' ? home : fs::current_path().native();
    EXPECT_EQ(
        dialog_argv("kdialog", DialogStyle::Kdialog, export_request("-Pad.preset"), 5),
        (std::vector<std::string>{"kdialog", "--title", "Export Preset", "--attach", "5", "--getsavefilename",
                                  (fs::path(start) / "-Pad.preset").native(), "Preset (*.preset)"}));
    EXPECT_EQ(dialog_argv("kdialog", DialogStyle::Kdialog, import_request(), std::nullopt),
              (std::vector<std::string>{"kdialog", "--title", "Import Presets", "--getopenfilename", start,
                                        "Preset or library (*.preset *.presetbank)"}));
}

TEST_F(PresetIoTest, ExportWritesTheChosenPathUnchanged) {
    NativePresetIo io(fake());
    io.export_("Odd -\"name\" 'x'.preset", "name = Pad\n");
    EXPECT_FALSE(io.take_event().has_value());  // the dialog is still open: polling never waits
    const auto argv = args();
    ASSERT_FALSE(argv.empty());
    EXPECT_EQ(argv[3], "--filename=Odd -\"name\" 'x'.preset");
    EXPECT_EQ(argv[4], "--title=Export Preset");

    // The leading dash, spaces and both quote styles would be altered if the path passed through a
    // shell or an option parser. The event is expected to carry only the file name, not the
    // directory.
    const fs::path chosen = root / "-my \"odd\" 'file'.preset";
    // The reply ends in a newline, as a dialog prints it, and that newline must not become part of
    // the file name.
    answer(chosen.native() + "\n", 0);
    const auto event = settle(io);
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(*event, IoEvent::exported("-my \"odd\" 'file'.preset"));
    EXPECT_EQ(get(chosen), "name = Pad\n");
    EXPECT_FALSE(io.take_event().has_value());
}

TEST_F(PresetIoTest, ExportReplacesAFileInOneStepKeepingItsPermissions) {
    const fs::path chosen = root / "out.presetbank";
    put(chosen, "old");
    ::chmod(chosen.c_str(), 0640);
    NativePresetIo io(fake());
    io.export_("User presets.presetbank", "new library\n");
    EXPECT_EQ(args().at(4), "--title=Export User Presets");
    answer(chosen.native() + "\n", 0);
    EXPECT_EQ(settle(io), IoEvent::exported("out.presetbank"));
    EXPECT_EQ(get(chosen), "new library\n");
    struct stat st {};
    ASSERT_EQ(::stat(chosen.c_str(), &st), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits for comparison
    // with the 0640 set before the export.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // Counts everything in root except bin. Only out.presetbank should remain, so a temporary file
    // left beside it would raise the count to 2.
    std::size_t entries = 0;
    for (const auto& e : fs::directory_iterator(root))
        entries += e.path().filename() != "bin";
    EXPECT_EQ(entries, 1u) << "no temporary file is left";
}

TEST_F(PresetIoTest, ImportReadsTheChosenFile) {
    const fs::path chosen = root / "my pad.preset";
    put(chosen, "name = Pad\n");
    DialogSettings settings = fake();
    // The window id comes from a callback, and its value 4242 must show up as the final --attach
    // argument.
    settings.parent_window = [] { return std::optional<std::uint64_t>(4242); };
    NativePresetIo io(settings);
    io.import_();
    const auto argv = args();
    EXPECT_EQ(argv, (std::vector<std::string>{"--file-selection", "--title=Import Presets",
                                              "--file-filter=Preset or library | *.preset *.presetbank",
                                              "--attach=4242"}));
    answer(chosen.native() + "\n", 0);
    EXPECT_EQ(settle(io), IoEvent::imported("name = Pad\n"));
}

TEST_F(PresetIoTest, CancelGivesNothingAndLeavesTheObjectIdle) {
    NativePresetIo io(fake());
    io.import_();
    // Exit status 1 with no output is a cancel and yields no event, unlike status 3 in the failure
    // test, which is reported as an error.
    answer("", 1);
    EXPECT_FALSE(settle(io).has_value());
    EXPECT_FALSE(io.dialog_open());
    EXPECT_FALSE(io.take_event().has_value());
    reset_answer();
    io.export_("Pad.preset", "x");
    EXPECT_TRUE(io.dialog_open());
    answer("", 1);
    EXPECT_FALSE(settle(io).has_value());
}

TEST_F(PresetIoTest, OneDialogAtATime) {
    NativePresetIo io(fake());
    io.import_();
    ASSERT_EQ(args().at(1), "--title=Import Presets");
    io.export_("Pad.preset", "x");  // ignored: a dialog is open
    const fs::path chosen = root / "a.preset";
    put(chosen, "name = A\n");
    answer(chosen.native() + "\n", 0);
    // Gives the script time to exit without polling the object, so the next request meets a dialog
    // that is finished but not yet collected.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    io.import_();  // the dialog has closed, but nobody has polled it yet: still ignored
    EXPECT_EQ(settle(io), IoEvent::imported("name = A\n"));
    EXPECT_FALSE(io.dialog_open());
    EXPECT_FALSE(io.take_event().has_value());
    EXPECT_FALSE(fs::exists(root / "Pad.preset"));
}

TEST_F(PresetIoTest, FailuresBecomeFailedEvents) {
    // Byte E9 opens a three-byte sequence in UTF-8, but a newline follows instead of a
    // continuation byte, so the text is invalid.
    put(root / "latin1.preset", "name = Caf\xE9\n");
    ::mkfifo((root / "pipe.preset").c_str(), 0600);
    struct Case {
        bool is_export;
        std::string reply;
        int code;
        std::string message;
    };
    // The prefix of each message follows the direction of the request, and the rest gives the
    // system's error text or the specific reason.
    const Case cases[] = {
        {false, (root / "latin1.preset").native() + "\n", 0, "Couldn't import: the file is not UTF-8 text"},
        {false, (root / "pipe.preset").native() + "\n", 0, "Couldn't import: not a regular file"},
        {false, (root / "missing.preset").native() + "\n", 0, "Couldn't import: No such file or directory"},
        {true, (root / "no/such/dir/x.preset").native() + "\n", 0,
         "Couldn't export: No such file or directory"},
        {true, (root / "bin").native() + "\n", 0, "Couldn't export: Is a directory"},
        {true, "", 3, "Couldn't export: the file dialog failed (exit status 3)"},
    };
    for (const Case& c : cases) {
        reset_answer();
        NativePresetIo io(fake());
        if (c.is_export) {
            io.export_("x.preset", "text");
        } else {
            io.import_();
        }
        answer(c.reply, c.code);
        const auto event = settle(io);
        ASSERT_TRUE(event.has_value()) << c.message;
        EXPECT_EQ(*event, IoEvent::failed(c.message));
    }
}

TEST_F(PresetIoTest, WithoutADialogProgramTheRequestFailsClearly) {
    DialogSettings missing;
    missing.program = (root / "nowhere/zenity").native();
    NativePresetIo named(missing);
    named.export_("Pad.preset", "x");
    // No dialog ever starts here, so the failure must be available from the first take_event()
    // without any waiting.
    EXPECT_EQ(named.take_event(), IoEvent::failed("Couldn't export: the file dialog program \"" +
                                                  missing.program + "\" was not found"));

    const char* old_path = std::getenv("PATH");
    const std::string saved = old_path != nullptr ? old_path : "";
    ::setenv("PATH", (root / "empty").c_str(), 1);
    // With no program configured, one is looked for through PATH, which points at a directory that
    // does not exist while the object is created and the request made.
    NativePresetIo searched;
    searched.import_();
    ::setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(
        searched.take_event(),
        IoEvent::failed("Couldn't import: no file dialog program was found (install zenity or kdialog)"));
    EXPECT_FALSE(searched.dialog_open());
}

TEST_F(PresetIoTest, GoingAwayKillsAndReapsItsOwnDialog) {
    pid_t pid = -1;
    {
        NativePresetIo io(fake());
        io.import_();
        // The script writes its pid before it moves args into place, so once args() returns
        // something the pid file is complete.
        ASSERT_FALSE(args().empty());
        pid = std::stoi(get(bin / "pid"));
        // Signal 0 delivers nothing and only tests whether the process exists. It succeeds for a
        // zombie too, so its failure after the scope ends shows that the child was reaped as well
        // as killed. The script is never given a go file and would otherwise loop on.
        ASSERT_EQ(::kill(pid, 0), 0);
    }
    EXPECT_EQ(::kill(pid, 0), -1);  // gone and reaped, not a zombie
    EXPECT_EQ(errno, ESRCH);
}

TEST(PresetIoDefaults, NoDropsNoSharing) {
    NativePresetIo io;
    const std::uint32_t items[] = {1, 2};
    EXPECT_FALSE(io.import_dropped(items));
    EXPECT_FALSE(io.can_share());
    EXPECT_EQ(io.share("name = x\n").error(), "sharing isn't available here");
    EXPECT_FALSE(io.take_event().has_value());
}
