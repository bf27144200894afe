// make install, make uninstall and make package, run on this build.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/testing/temp_tree.h"

namespace {

// Runs the project's make targets and install script through the shell and judges them by exit
// status, printed text and the files they leave. Make builds a command line from Quoted values,
// Shell runs it, and helpers such as Listing, LineOf and ManPagesAndCompletions turn the outcome
// into something to compare. Tests that write files do so in temporary trees, and the MakePackage
// tests share one package that their suite setup builds and unpacks. The build in RP_BUILD_DIR
// must exist beforehand, because Make keeps make from bringing it up to date.
const char* const kPrograms[] = {"pelmak", "Vardix", "Ostrum", "pelorin-cli"};
// The icon's name and the program's; the icon's name ends the desktop ID.
const char* const kEntries[][2] = {{"pelorin", "pelmak"}, {"vardix", "Vardix"}, {"ostrum", "Ostrum"}};
std::string DesktopId(const std::string& entry) { return "io.github.pelorin_suite." + entry; }
// Ends in a slash, so a program's name is appended directly.
const char kPackagePrograms[] = "/usr/libexec/pelorin-suite/";
const char* const kSizes[] = {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"};

// Wraps a value in single quotes so that the shell takes it as one literal word, spaces, dollar
// signs and the empty string included. A quote inside closes the string, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Ran {
  // Stays -1 when the command could not be started or did not end by exiting.
  int status = -1;
  std::string output;  // stdout and stderr
};

// The command goes to sh, so pipes and loops work. In a pipeline the status is that of the last
// command, and the redirection added at the end covers the stderr of that last command alone.
Ran Shell(const std::string& command) {
  Ran r;
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  // Closed after reading to the end of the output: pclose waits for the command, and a pipe closed
  // early could kill it while it still writes.
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// make on this build alone: the build and the packages are taken as they are.
std::string Make(const std::string& target, const std::string& variables) {
  // The variables an outer make exports are dropped, so its flags do not leak in when the tests
  // themselves run under make. Each -o names a target that make treats as old and does not remake.
  // `variables` goes in unquoted because it holds several NAME=value words; callers quote the
  // values.
  return "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C " + Quoted(RP_SOURCE_DIR) +
         " -o build -o configure -o deps BUILD=" + Quoted(RP_BUILD_DIR) + " " + variables + " " + target;
}

// Every path below `root` with its kind, so that two listings show what came or went.
void Walk(const std::string& root, const std::string& relative, std::set<std::string>& out) {
  DIR* d = ::opendir((root + relative).c_str());
  // A folder that cannot be opened adds nothing, so the listing of a missing root is empty.
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string rel = relative + "/" + name;
    struct stat st;
    // lstat describes a link itself: a dangling link is still listed, and a link to a folder is
    // not descended into.
    if (::lstat((root + rel).c_str(), &st) != 0) continue;
    // The suffix is part of the entry, so a folder replaced by a link of the same name shows up as
    // a difference.
    out.insert(rel + (S_ISDIR(st.st_mode) ? "/" : S_ISLNK(st.st_mode) ? "@" : ""));
    if (S_ISDIR(st.st_mode)) Walk(root, rel, out);
  }
  ::closedir(d);
}

// Paths are relative to the root and start with a slash, such as "/home/.local/bin/" for a folder.
// The root itself is not listed.
std::set<std::string> Listing(const std::string& root) {
  std::set<std::string> out;
  Walk(root, "", out);
  return out;
}

// Gives the value of the first `key=` line, or an empty string when the key is absent or has no
// value. The newline in the search keeps "Exec" from matching inside "TryExec=", and means that a
// key on the very first line is not found.
std::string LineOf(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  // Skips the newline, the key and the equals sign: for "\nIcon=vardix" the value starts 6
  // characters after `at`.
  const size_t start = at + 1 + key.size() + 1;
  // On a last line without a newline, find gives npos and the huge length is cut to the end of the
  // text.
  return text.substr(start, text.find('\n', start) - start);
}

// Types a desktop opens with its own programs; installing the suite must not
// make it their default.
const char* const kOthersTypes[] = {"inode/directory", "text/plain", "text/csv"};

bool HaveXdgMime() { return Shell("command -v xdg-mime").status == 0; }

// What `xdg-open` would start for `type`, asked as a desktop without a
// desktop environment of its own would (xdg-mime's generic rules), with
// nothing but `data_dirs` (':'-separated) holding applications. The caches a
// package's trigger would build are built first.
std::string DefaultFor(const std::string& type, const std::string& home, const std::string& data_dirs) {
  // The list is split into words by the shell, so the folders must not contain spaces. Folders
  // without applications are skipped, and the loop's result is not checked.
  Shell("for d in $(echo " + Quoted(data_dirs) + " | tr : ' '); do [ -d \"$d/applications\" ] && " +
        "update-desktop-database \"$d/applications\"; done");
  // env -i empties the environment, so the tester's own desktop settings cannot decide the answer.
  // The outer shell expands $PATH before that happens, which lets xdg-mime and its tools still be
  // found.
  const Ran r = Shell("env -i PATH=\"$PATH\" HOME=" + Quoted(home) + " XDG_CONFIG_HOME=" + Quoted(home + "/.config") +
                      " XDG_CONFIG_DIRS=" + Quoted(home + "/etc-xdg") + " XDG_DATA_HOME=" + Quoted(home + "/none") +
                      " XDG_DATA_DIRS=" + Quoted(data_dirs) + " xdg-mime query default " + Quoted(type));
  // Holds stderr and the trailing newline too, so it is empty only if the query printed nothing at
  // all.
  return r.output;
}

// The lookup above finds an entry that does claim a type, so that an empty
// answer for the suite's entries means something.
void ExpectLookupFindsAClaim(rp::testing::TempTree& t, const std::string& home) {
  // The probe has a data folder of its own, which the later lookups for the suite's entries do not
  // search.
  t.File("probe/applications/probe.desktop",
         "[Desktop Entry]\nType=Application\nName=Probe\nExec=true %F\nMimeType=inode/directory;\n");
  EXPECT_EQ(DefaultFor("inode/directory", home, t.Path("probe")), "probe.desktop\n");
}

void ExpectNoTypeTakenOver(const std::string& home, const std::string& data_dirs) {
  for (const char* type : kOthersTypes) EXPECT_EQ(DefaultFor(type, home, data_dirs), "") << type;
}

// Lists a folder without hidden names, in the order readdir gives. A missing folder yields an
// empty list, so a source without completions is no error here.
std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

// Where the man pages (man/NAME.N, man/LANG/NAME.N) and shell completions
// (completion/NAME.bash, NAME.zsh or _NAME, NAME.fish) of the source's data
// folder belong below a data folder.
std::set<std::string> ManPagesAndCompletions(const std::string& source) {
  std::set<std::string> out;
  // Adds a page if its name ends in a dot and a section digit from 1 to 9; other files are passed
  // over. "pelorin-cli.1" with language "ja" becomes "/man/ja/man1/pelorin-cli.1.gz". The length
  // test comes first because the next one indexes two from the end.
  const auto page = [&](const std::string& name, const std::string& lang) {
    if (name.size() < 3 || name[name.size() - 2] != '.' || name.back() < '1' || name.back() > '9') return;
    out.insert("/man/" + (lang.empty() ? "" : lang + "/") + "man" + name.back() + "/" + name + ".gz");
  };
  for (const std::string& name : NamesIn(source + "/man")) {
    struct stat st;
    // A folder below man/ is taken as a language, and its name becomes part of the target path.
    if (::stat((source + "/man/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      for (const std::string& translated : NamesIn(source + "/man/" + name)) page(translated, name);
    } else {
      page(name, "");
    }
  }
  const auto ends = [](const std::string& s, const std::string& end) {
    return s.size() > end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  };
  for (const std::string& name : NamesIn(source + "/completion")) {
    // The suffixes are tested before the leading underscore; otherwise "_foo.zsh" would keep its
    // ".zsh".
    if (ends(name, ".bash")) {
      out.insert("/bash-completion/completions/" + name.substr(0, name.size() - 5));
    } else if (ends(name, ".zsh")) {
      // "foo.zsh" and "_foo.zsh" both end up as "_foo". For the second, of 8 characters, the stem
      // starts at 1 and is 8 - 4 - 1 = 3 long.
      const std::string stem = name.substr(name[0] == '_' ? 1 : 0, name.size() - 4 - (name[0] == '_' ? 1 : 0));
      out.insert("/zsh/vendor-completions/_" + stem);
    } else if (name[0] == '_') {
      out.insert("/zsh/vendor-completions/" + name);
    } else {
      // Whatever matched none of the cases above counts as a fish completion and keeps its full
      // name.
      out.insert("/fish/vendor_completions.d/" + name);
    }
  }
  return out;
}

void ExpectValidEntry(const std::string& path) {
  const Ran v = Shell("desktop-file-validate " + Quoted(path));
  EXPECT_EQ(v.status, 0) << path << "\n" << v.output;
  // The validator can print warnings and still exit with 0, so its output must be empty as well.
  EXPECT_EQ(v.output, "") << path;
}

struct InstallCase {
  const char* name;
  const char* prefix;  // below the home folder
  const char* exec;    // Exec of Pelorin's desktop entry, "@" standing for the temporary root
  bool user_settings;  // the user keeps a MyData.ini in the portable folder
  int installs;        // make install run this often before make uninstall
};

// GoogleTest finds this overload by the argument's type and shows the case's name in place of raw
// bytes.
void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

// In an Exec line a percent sign starts a field code such as %F, so a literal one is doubled, and
// a path with a space is put in quotes. The folder "Pelorin Suite 100%" therefore appears as
// "Pelorin Suite 100%%".
const InstallCase kInstallCases[] = {
    {"portable folder", "pelorin-suite", "@/home/pelorin-suite/pelmak %F", false, 1},
    {"folder name with a space and a percent sign", "Pelorin Suite 100%", "\"@/home/Pelorin Suite 100%%/pelmak\" %F",
     false, 1},
    {"settings kept in the portable folder", "pelorin-suite", "@/home/pelorin-suite/pelmak %F", true, 1},
    {"installed twice over", "pelorin-suite", "@/home/pelorin-suite/pelmak %F", false, 2},
};

class MakeInstall : public ::testing::TestWithParam<InstallCase> {};

TEST_P(MakeInstall, InstallsEverythingAndUninstallLeavesNothingBehind) {
  const InstallCase& c = GetParam();
  rp::testing::TempTree t;
  // What a desktop already has: other programs' entries and commands stay.
  t.File("home/.local/share/applications/other.desktop", "[Desktop Entry]\n");
  t.File("home/.local/bin/other", "");
  // An empty folder that install fills with icons. It was there before, so uninstall has to leave
  // it.
  t.Folder("home/.local/share/icons/hicolor/48x48/apps");
  // Taken before the install, as the state that uninstall must bring back.
  const std::set<std::string> before = Listing(t.root());
  const std::string prefix = t.Path("home/") + c.prefix;
  const std::string data = t.Path("home/.local/share");
  const std::string bin = t.Path("home/.local/bin");
  const std::string vars = "PREFIX=" + Quoted(prefix) + " DATADIR=" + Quoted(data) + " BINDIR=" + Quoted(bin);

  // A repeated install must succeed over the files of the first; the final listing shows whether
  // one uninstall undoes both.
  for (int i = 0; i < c.installs; ++i) {
    const Ran install = Shell(Make("install", vars));
    ASSERT_EQ(install.status, 0) << install.output;
  }

  for (const char* program : kPrograms) EXPECT_EQ(::access((prefix + "/" + program).c_str(), X_OK), 0) << program;
  EXPECT_FALSE(t.Exists("home/" + std::string(c.prefix) + "/system-install")) << "a portable folder keeps its settings";
  char link[4096] = {};
  // readlink writes no terminating zero. The array starts zeroed and its last byte is kept out of
  // reach, so `link` is a proper string.
  ASSERT_GT(::readlink((bin + "/pelorin-cli").c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(std::string(link), prefix + "/pelorin-cli");
  for (const auto& [entry, program] : kEntries) {
    const std::string path = data + "/applications/" + DesktopId(entry) + ".desktop";
    ExpectValidEntry(path);
    // Read takes a path below the tree's root, so the root and the slash after it are cut off.
    const std::string text = t.Read(path.substr(t.root().size() + 1));
    EXPECT_EQ(LineOf(text, "Icon"), entry);
    // TryExec is a plain path: unlike Exec, it has neither quotes nor a doubled percent sign.
    EXPECT_EQ(LineOf(text, "TryExec"), prefix + "/" + program);
    // Folders and files reach the programs by a drop or an explicit "Open with".
    EXPECT_EQ(LineOf(text, "MimeType"), "") << program;
    EXPECT_NE(LineOf(text, "Exec").find(" %F"), std::string::npos) << program;
    for (const char* size : kSizes)
      EXPECT_TRUE(t.Exists("home/.local/share/icons/hicolor/" + std::string(size) + "/apps/" + entry + ".png"))
          << entry << " " << size;
    EXPECT_TRUE(t.Exists("home/.local/share/icons/hicolor/scalable/apps/" + std::string(entry) + ".svg"));
    EXPECT_TRUE(t.Exists("home/.local/share/metainfo/" + DesktopId(entry) + ".metainfo.xml"));
  }
  std::string exec = c.exec;
  // Each case has an "@", at the start or just after the opening quote; replace would throw
  // without one.
  exec.replace(exec.find('@'), 1, t.root());
  EXPECT_EQ(LineOf(t.Read("home/.local/share/applications/io.github.pelorin_suite.pelorin.desktop"), "Exec"), exec);
  // The expected files are worked out from the source's data folder, so a page or completion added
  // there is checked without a change here.
  for (const std::string& f : ManPagesAndCompletions(std::string(RP_SOURCE_DIR) + "/data"))
    EXPECT_TRUE(t.Exists("home/.local/share" + f)) << f;
  EXPECT_TRUE(t.Exists("home/" + std::string(c.prefix) + "/locale/ja/LC_MESSAGES/pelorin-cli.mo"));

  std::set<std::string> expected_after = before;
  // The settings file is written after the install, so it is not among the installed files.
  // Uninstall must leave it and the folder that holds it.
  if (c.user_settings) {
    t.File("home/" + std::string(c.prefix) + "/MyData.ini", "[TestSection]\r\n");
    expected_after.insert("/home/" + std::string(c.prefix) + "/");
    expected_after.insert("/home/" + std::string(c.prefix) + "/MyData.ini");
  }
  // PREFIX alone is given: uninstall has to find the entries, icons and command outside it without
  // being told DATADIR or BINDIR.
  const Ran uninstall = Shell(Make("uninstall", "PREFIX=" + Quoted(prefix)));
  ASSERT_EQ(uninstall.status, 0) << uninstall.output;
  // Equality works both ways: a leftover fails, and so does the loss of something that was there
  // before.
  EXPECT_EQ(Listing(t.root()), expected_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeInstall, ::testing::ValuesIn(kInstallCases));

TEST(MakeUninstall, WithoutAnInstallSaysSoAndRemovesNothing) {
  rp::testing::TempTree t;
  // A file with a program's name that no install put there. The name alone must not be enough to
  // get it deleted.
  t.File("suite/pelmak", "mine");
  const Ran r = Shell(Make("uninstall", "PREFIX=" + Quoted(t.Path("suite"))));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("nothing installed"), std::string::npos) << r.output;
  EXPECT_EQ(t.Read("suite/pelmak"), "mine");
}

// One package, made once, looked at by the tests below.
class MakePackage : public ::testing::Test {
 protected:
  // Stops at the first step that fails and leaves the outcome in the pointers: deb_ is null when
  // make failed or no package was found, empty when it did not unpack, and otherwise the package's
  // path. SetUp turns these states into test failures.
  static void SetUpTestSuite() {
    tree_ = new rp::testing::TempTree;
    made_ = new Ran(Shell(Make("package", "PACKAGE_DIR=" + Quoted(tree_->Path("out")))));
    if (made_->status != 0) return;
    const Ran found = Shell("ls " + Quoted(tree_->Path("out")) + "/*.deb");
    if (found.status != 0) return;
    deb_ = new std::string(found.output.substr(0, found.output.find('\n')));
    // Extracting with -x unpacks the files without installing the package or running its scripts.
    if (Shell("dpkg-deb -x " + Quoted(*deb_) + " " + Quoted(tree_->Path("root"))).status != 0) deb_->clear();
  }
  static void TearDownTestSuite() {
    delete deb_;
    delete made_;
    delete tree_;
    // Null again, so that a repeated run in which make fails does not start with a dangling path.
    deb_ = nullptr;
    made_ = nullptr;
    tree_ = nullptr;
  }
  // A failed assertion here keeps the test body from running, so the bodies may use deb() and the
  // unpacked tree. The null check has to come before deb_ is dereferenced.
  void SetUp() override {
    ASSERT_EQ(made_->status, 0) << made_->output;
    ASSERT_NE(deb_, nullptr) << made_->output;
    ASSERT_FALSE(deb_->empty()) << "the package does not unpack";
  }
  static rp::testing::TempTree& t() { return *tree_; }
  static const std::string& deb() { return *deb_; }
  static const Ran& made() { return *made_; }

 private:
  static rp::testing::TempTree* tree_;
  static Ran* made_;
  static std::string* deb_;
};

rp::testing::TempTree* MakePackage::tree_ = nullptr;
Ran* MakePackage::made_ = nullptr;
std::string* MakePackage::deb_ = nullptr;

TEST_F(MakePackage, HoldsTheProgramsEntriesIconsAndManPageInTheirFolders) {
  // Column 6 of the listing is the path, and for a link columns 7 and 8 are the arrow and its
  // target. The package itself is read because the unpacked tree may have gained a cache from
  // DefaultFor.
  const Ran contents = Shell("dpkg-deb -c " + Quoted(deb()) + " | awk '{print $6 ($7 ? \" \" $7 \" \" $8 : \"\")}'");
  ASSERT_EQ(contents.status, 0) << contents.output;
  std::set<std::string> files;
  for (size_t at = 0, nl; (nl = contents.output.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = contents.output.substr(at, nl - at);
    // Folders end in a slash and are left out; files and links are compared.
    if (!line.empty() && line.back() != '/') files.insert(line);
  }
  std::set<std::string> expected;
  for (const char* program : kPrograms) expected.insert(std::string(".") + kPackagePrograms + program);
  // This file marks the packaged form: the test of make install expects it to be absent from a
  // portable folder.
  expected.insert(std::string(".") + kPackagePrograms + "system-install");
  expected.insert("./usr/bin/pelorin-cli -> ../libexec/pelorin-suite/pelorin-cli");
  expected.insert("./usr/share/doc/pelorin-suite/copyright");
  expected.insert("./usr/share/doc/pelorin-suite/changelog.gz");
  for (const auto& [entry, program] : kEntries) {
    expected.insert("./usr/share/applications/" + DesktopId(entry) + ".desktop");
    expected.insert("./usr/share/metainfo/" + DesktopId(entry) + ".metainfo.xml");
    for (const char* size : kSizes)
      expected.insert(std::string("./usr/share/icons/hicolor/") + size + "/apps/" + entry + ".png");
    expected.insert(std::string("./usr/share/icons/hicolor/scalable/apps/") + entry + ".svg");
  }
  for (const std::string& f : ManPagesAndCompletions(std::string(RP_SOURCE_DIR) + "/data"))
    expected.insert("./usr/share" + f);
  expected.insert("./usr/share/locale/ja/LC_MESSAGES/pelorin-cli.mo");
  // The whole sets are compared, so a file nobody listed fails just as a missing one does.
  EXPECT_EQ(files, expected);

  const Ran depends = Shell("dpkg-deb -f " + Quoted(deb()) + " Depends");
  ASSERT_EQ(depends.status, 0);
  // Names are searched as substrings, so a package name with a suffix, such as a library version
  // after "libicu", matches too.
  for (const char* needed : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "qt6-qpa-plugins", "libicu", "libarchive13",
                             "fonts-ipafont-mincho", "fonts-ipafont-gothic"})
    EXPECT_NE(depends.output.find(needed), std::string::npos) << needed << " in " << depends.output;
  const Ran recommends = Shell("dpkg-deb -f " + Quoted(deb()) + " Recommends");
  ASSERT_EQ(recommends.status, 0);
  EXPECT_NE(recommends.output.find("qt6-translations-l10n"), std::string::npos) << recommends.output;

  for (const auto& [entry, program] : kEntries) {
    const std::string relative = "root/usr/share/applications/" + DesktopId(entry) + ".desktop";
    ExpectValidEntry(t().Path(relative));
    const std::string text = t().Read(relative);
    EXPECT_EQ(LineOf(text, "Exec"), kPackagePrograms + std::string(program) + " %F");
    EXPECT_EQ(LineOf(text, "MimeType"), "") << program;
  }
}

TEST_F(MakePackage, TakesOverNoFileTypeOfOtherPrograms) {
  if (!HaveXdgMime()) GTEST_SKIP() << "xdg-mime is not installed (xdg-utils): the claim on file types is not checked";
  // Runs first, to show that the lookup can find a claim before empty answers are taken as a pass.
  ExpectLookupFindsAClaim(t(), t().Path("home"));
  ExpectNoTypeTakenOver(t().Path("home"), t().Path("root/usr/share"));
}

TEST_F(MakePackage, PassesLintianPedantic) {
  if (Shell("command -v lintian").status != 0) GTEST_SKIP() << "lintian is not installed: the package is not checked";
  const Ran lintian = Shell("lintian --pedantic --display-info " + Quoted(deb()));
  EXPECT_EQ(lintian.status, 0) << lintian.output;
  for (size_t at = 0, nl; (nl = lintian.output.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = lintian.output.substr(at, nl - at);
    // rfind with position 0 tests for a prefix. Info lines, which --display-info adds, are
    // allowed.
    EXPECT_FALSE(line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0 || line.rfind("P: ", 0) == 0) << line;
  }
  // make package ran it too.
  EXPECT_NE(made().output.find("lintian --pedantic"), std::string::npos) << made().output;
}

TEST_F(MakePackage, MetadataPassesAppstreamValidation) {
  if (Shell("command -v appstreamcli").status != 0) GTEST_SKIP() << "appstreamcli is not installed: not checked";
  for (const auto& [entry, program] : kEntries) {
    const std::string file = t().Path("root/usr/share/metainfo/" + DesktopId(entry) + ".metainfo.xml");
    const Ran v = Shell("appstreamcli validate --no-net --pedantic " + Quoted(file));
    EXPECT_EQ(v.status, 0) << v.output;
    EXPECT_EQ(v.output.find("\nW:"), std::string::npos) << v.output;
    EXPECT_EQ(v.output.find("\nP:"), std::string::npos) << v.output;
    const std::string text = t().Read("root/usr/share/metainfo/" + DesktopId(entry) + ".metainfo.xml");
    // Ties the metadata to its desktop entry; the ID must equal the entry's file name.
    EXPECT_NE(text.find("<launchable type=\"desktop-id\">" + DesktopId(entry) + ".desktop</launchable>"),
              std::string::npos);
    for (const char* localized : {"<summary xml:lang=\"ja\">", "<p xml:lang=\"ja\">"})
      EXPECT_NE(text.find(localized), std::string::npos) << localized;
  }
}

// Every program as Debian builds its own: stripped, PIE, relocations read-only
// and bound at start, the stack protected.
TEST_F(MakePackage, ProgramsAreStrippedAndHardened) {
#ifdef RP_SANITIZE
  GTEST_SKIP() << "a sanitizer build is not what the package ships";
#endif
  for (const char* program : kPrograms) {
    const std::string file = Quoted(t().Path(std::string("root") + kPackagePrograms + program));
    // grep exits with 1 when nothing matches and with a higher number on an error, so comparing
    // with 1 does not mistake a failed grep for a stripped program.
    EXPECT_EQ(Shell("readelf -S " + file + " | grep -q ' .symtab'").status, 1) << program << ": not stripped";
    EXPECT_EQ(Shell("readelf -h " + file + " | grep -q 'DYN (Position-Independent'").status, 0) << program;
    EXPECT_EQ(Shell("readelf -l " + file + " | grep -q GNU_RELRO").status, 0) << program;
    EXPECT_EQ(Shell("readelf -d " + file + " | grep -q 'FLAGS.*BIND_NOW'").status, 0) << program;
    // Stripping leaves the dynamic symbols in place, so the reference to the stack check can still
    // be found there.
    EXPECT_EQ(Shell("readelf -W --dyn-syms " + file + " | grep -q __stack_chk_fail").status, 0) << program;
  }
}

TEST_F(MakePackage, ChangelogNamesThePackagesVersion) {
  const Ran version = Shell("dpkg-deb -f " + Quoted(deb()) + " Version");
  ASSERT_EQ(version.status, 0);
  const Ran first = Shell("zcat " + Quoted(t().Path("root/usr/share/doc/pelorin-suite/changelog.gz")) + " | head -n 1");
  // dpkg-deb ends the version with a newline, which is cut off before comparing. A version 1.2
  // would give "pelorin-suite (1.2) unstable; urgency=medium".
  EXPECT_EQ(first.output,
            "pelorin-suite (" + version.output.substr(0, version.output.find('\n')) + ") unstable; urgency=medium\n");
  EXPECT_EQ(t().Read("root/usr/share/doc/pelorin-suite/copyright").rfind("Format: https://www.debian.org/doc/", 0), 0u);
}

// Run by root, whom nothing stops from writing beside the programs: the
// settings and the list still go where a user's do.
TEST_F(MakePackage, KeepsSettingsInTheUsersConfigEvenForRoot) {
  const std::string programs = t().Path(std::string("root") + kPackagePrograms);
  // The program runs from the unpacked tree, and this listing shows afterwards whether it wrote
  // anything beside itself.
  const std::set<std::string> before = Listing(programs);
  t().File("share/a.txt", "a");
  t().File("root-home/.config/pelorin-suite/Folders.txt", t().Path("share") + "\r\n");
  // HOME and XDG_CONFIG_HOME both point into the temporary tree, so the tester's own settings are
  // neither read nor changed.
  const Ran run =
      Shell("env HOME=" + Quoted(t().Path("root-home")) + " XDG_CONFIG_HOME=" + Quoted(t().Path("root-home/.config")) +
            " " + Quoted(programs + "/pelorin-cli") + " list");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_TRUE(t().Exists("root-home/.config/pelorin-suite/MyData.ini")) << run.output;
  EXPECT_TRUE(t().Exists("root-home/list.csv")) << run.output;
  EXPECT_EQ(Listing(programs), before) << run.output;
}

// Man pages and completions that other work adds to data/ are installed as
// they come, without a change to the install rules.
TEST(InstallRules, PickUpManPagesAndCompletionsAsTheyAreAdded) {
  rp::testing::TempTree t;
  // A copy, so that the files added below do not land in the source. The target does not exist
  // yet, so cp creates it under that name and not a folder inside it.
  ASSERT_EQ(Shell("cp -R " + Quoted(std::string(RP_SOURCE_DIR) + "/data") + " " + Quoted(t.Path("data"))).status, 0);
  t.File("data/completion/pelorin-cli.bash", "complete -F _pelorin_cli pelorin-cli\n");
  t.File("data/completion/_pelorin-cli", "#compdef pelorin-cli\n");
  t.File("data/completion/pelorin-cli.fish", "complete -c pelorin-cli -f\n");
  t.File("data/man/ja/pelorin-cli.1", ".TH PELORIN-CLI 1\n.SH 名前\n");
  std::string programs;
  for (const char* program : kPrograms)
    programs += (programs.empty() ? "" : ";") + t.File(std::string("built/") + program);
  const std::string prefix = t.Path("suite");
  // Calls the install script directly, since make would install the source's data and not this
  // copy. The -D definitions must stand before -P for the script to see them.
  const Ran install = Shell("env RP_PROGRAM_DIR=" + Quoted(prefix) + " RP_DATA_DIR=" + Quoted(t.Path("share")) +
                            " RP_BIN_DIR=" + Quoted(t.Path("bin")) + " cmake -DRP_PROGRAMS=" + Quoted(programs) +
                            " -DRP_DATA_SOURCE=" + Quoted(t.Path("data")) + " -DRP_STRIP=strip -P " +
                            Quoted(t.Path("data/install_suite.cmake")));
  ASSERT_EQ(install.status, 0) << install.output;
  EXPECT_EQ(t.Read("share/bash-completion/completions/pelorin-cli"), "complete -F _pelorin_cli pelorin-cli\n");
  EXPECT_EQ(t.Read("share/zsh/vendor-completions/_pelorin-cli"), "#compdef pelorin-cli\n");
  EXPECT_EQ(t.Read("share/fish/vendor_completions.d/pelorin-cli.fish"), "complete -c pelorin-cli -f\n");
  EXPECT_EQ(Shell("zcat " + Quoted(t.Path("share/man/ja/man1/pelorin-cli.1.gz"))).output,
            ".TH PELORIN-CLI 1\n.SH 名前\n");
  // The page that was already in data/ is installed alongside the added translation.
  EXPECT_TRUE(t.Exists("share/man/man1/pelorin-cli.1.gz"));

  // The script was run without make, yet make uninstall must remove its files from the prefix
  // alone, along with the folders that became empty.
  const Ran uninstall = Shell(Make("uninstall", "PREFIX=" + Quoted(prefix)));
  ASSERT_EQ(uninstall.status, 0) << uninstall.output;
  for (const char* gone : {"share/bash-completion", "share/zsh", "share/fish", "share/man", "suite"})
    EXPECT_FALSE(t.Exists(gone)) << gone;
}

// make install and make package need no test library: without GoogleTest and
// Google Benchmark the build configures and builds the programs alone.
TEST(Build, NeedsNoTestLibraries) {
  rp::testing::TempTree t;
  // A real configure in a fresh folder. The two DISABLE variables make find_package act as if the
  // libraries were missing, even where they are installed.
  const Ran configure =
      Shell("cmake -S " + Quoted(RP_SOURCE_DIR) + " -B " + Quoted(t.Path("build")) +
            " -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON");
  ASSERT_EQ(configure.status, 0) << configure.output;
  // A dry run: ninja prints the steps it would take without compiling anything.
  const Ran plan = Shell("ninja -C " + Quoted(t.Path("build")) + " -n");
  ASSERT_EQ(plan.status, 0) << plan.output;
  // The newline after the name makes it match as a whole and not as the start of a longer one.
  for (const char* program : kPrograms)
    EXPECT_NE(plan.output.find("Linking CXX executable bin/" + std::string(program) + "\n"), std::string::npos)
        << program;
  EXPECT_EQ(plan.output.find("executable tests/"), std::string::npos) << plan.output;
  EXPECT_EQ(plan.output.find("gtest"), std::string::npos) << plan.output;
}

struct DepsCase {
  const char* target;
  const char* set;  // the set of scripts/install-deps.sh it installs
};

void PrintTo(const DepsCase& c, std::ostream* os) { *os << c.target; }

class MakeDeps : public ::testing::TestWithParam<DepsCase> {};

// Installing needs what building and running need; the test tools come with
// the targets that use them.
TEST_P(MakeDeps, InstallsTheSetItsTargetNeeds) {
  const DepsCase& c = GetParam();
  // With -n make prints its commands and does not run them, so no packages are installed. A
  // display is named because `run` refuses to start without one.
  const Ran plan = Shell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL DISPLAY=:0 make -n -C " + Quoted(RP_SOURCE_DIR) +
                         " BUILD=" + Quoted(RP_BUILD_DIR) + " " + c.target);
  ASSERT_EQ(plan.status, 0) << plan.output;
  EXPECT_NE(plan.output.find(std::string("install-deps.sh ") + c.set), std::string::npos) << plan.output;
  // Targets of the "build" set must not pull in the test tools. The reverse is not checked: a
  // "dev" target may ask for both sets.
  if (std::string(c.set) == "build") EXPECT_EQ(plan.output.find("install-deps.sh dev"), std::string::npos);
}

const DepsCase kDepsCases[] = {{"install", "build"}, {"package", "build"}, {"run", "build"}, {"all", "build"},
                               {"test", "dev"},      {"bench", "dev"},     {"fuzz", "dev"}};

INSTANTIATE_TEST_SUITE_P(Targets, MakeDeps, ::testing::ValuesIn(kDepsCases));

TEST(MakeRun, WithoutADisplaySaysHowInOneLine) {
  // QT_QPA_PLATFORM is unset as well, since the expected message offers it as a way to run without
  // a display. --no-print-directory keeps make's own directory lines out of the line count.
  const Ran r =
      Shell("env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM make -C " +
            Quoted(RP_SOURCE_DIR) + " --no-print-directory BUILD=" + Quoted(RP_BUILD_DIR) + " run");
  EXPECT_NE(r.status, 0);
  // Counts stdout and stderr together, so a further message on either fails.
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_NE(r.output.find("no display"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("QT_QPA_PLATFORM=offscreen make run"), std::string::npos) << r.output;
}

// Shares just its name with the fixture above: the parameterised tests are registered under
// "Cases/MakeInstall", so the two do not clash.
TEST(MakeInstall, TakesOverNoFileTypeOfOtherPrograms) {
  if (!HaveXdgMime()) GTEST_SKIP() << "xdg-mime is not installed (xdg-utils): the claim on file types is not checked";
  rp::testing::TempTree t;
  const std::string data = t.Path("home/.local/share");
  const Ran install =
      Shell(Make("install", "PREFIX=" + Quoted(t.Path("home/pelorin-suite")) + " DATADIR=" + Quoted(data) +
                                " BINDIR=" + Quoted(t.Path("home/.local/bin"))));
  ASSERT_EQ(install.status, 0) << install.output;
  ExpectLookupFindsAClaim(t, t.Path("home"));
  // The data folder holds nothing but this install, so any answer would come from the suite's own
  // entries.
  ExpectNoTypeTakenOver(t.Path("home"), data);
}

}  // namespace
