// make install, make uninstall and make package, run on this build.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common/testing/temp_tree.h"

namespace {

const char* const kPrograms[] = {"pelmak", "Vardix", "Ostrum", "pelorin-cli"};
// The icon's name and the program's, which names its desktop entry.
const char* const kEntries[][2] = {{"pelorin", "pelmak"}, {"vardix", "Vardix"}, {"ostrum", "Ostrum"}};
const char* const kSizes[] = {"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"};

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct Ran {
  int status = -1;
  std::string output;  // stdout and stderr
};

Ran Shell(const std::string& command) {
  Ran r;
  std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.output.append(buf.data(), n);
  const int status = ::pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// make on this build alone: the build and the packages are taken as they are.
std::string Make(const std::string& target, const std::string& variables) {
  return "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL make -s -C " + Quoted(RP_SOURCE_DIR) +
         " -o build -o configure -o deps BUILD=" + Quoted(RP_BUILD_DIR) + " " + variables + " " + target;
}

// Every path below `root` with its kind, so that two listings show what came or went.
void Walk(const std::string& root, const std::string& relative, std::set<std::string>& out) {
  DIR* d = ::opendir((root + relative).c_str());
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string rel = relative + "/" + name;
    struct stat st;
    if (::lstat((root + rel).c_str(), &st) != 0) continue;
    out.insert(rel + (S_ISDIR(st.st_mode) ? "/" : S_ISLNK(st.st_mode) ? "@" : ""));
    if (S_ISDIR(st.st_mode)) Walk(root, rel, out);
  }
  ::closedir(d);
}

std::set<std::string> Listing(const std::string& root) {
  std::set<std::string> out;
  Walk(root, "", out);
  return out;
}

std::string LineOf(const std::string& text, const std::string& key) {
  const size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) return {};
  const size_t start = at + 1 + key.size() + 1;
  return text.substr(start, text.find('\n', start) - start);
}

void ExpectValidEntry(const std::string& path) {
  const Ran v = Shell("desktop-file-validate " + Quoted(path));
  EXPECT_EQ(v.status, 0) << path << "\n" << v.output;
  EXPECT_EQ(v.output, "") << path;
}

struct InstallCase {
  const char* name;
  const char* prefix;  // below the home folder
  const char* exec;    // Exec of pelmak.desktop, "@" standing for the temporary root
  bool user_settings;  // the user keeps a MyData.ini in the portable folder
  int installs;        // make install run this often before make uninstall
};

void PrintTo(const InstallCase& c, std::ostream* os) { *os << c.name; }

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
  t.Folder("home/.local/share/icons/hicolor/48x48/apps");
  const std::set<std::string> before = Listing(t.root());
  const std::string prefix = t.Path("home/") + c.prefix;
  const std::string data = t.Path("home/.local/share");
  const std::string bin = t.Path("home/.local/bin");
  const std::string vars = "PREFIX=" + Quoted(prefix) + " DATADIR=" + Quoted(data) + " BINDIR=" + Quoted(bin);

  for (int i = 0; i < c.installs; ++i) {
    const Ran install = Shell(Make("install", vars));
    ASSERT_EQ(install.status, 0) << install.output;
  }

  for (const char* program : kPrograms) EXPECT_EQ(::access((prefix + "/" + program).c_str(), X_OK), 0) << program;
  char link[4096] = {};
  ASSERT_GT(::readlink((bin + "/pelorin-cli").c_str(), link, sizeof link - 1), 0);
  EXPECT_EQ(std::string(link), prefix + "/pelorin-cli");
  for (const auto& [entry, program] : kEntries) {
    const std::string path = data + "/applications/" + program + ".desktop";
    ExpectValidEntry(path);
    const std::string text = t.Read(path.substr(t.root().size() + 1));
    EXPECT_EQ(LineOf(text, "Icon"), entry);
    EXPECT_EQ(LineOf(text, "TryExec"), prefix + "/" + program);
    for (const char* size : kSizes)
      EXPECT_TRUE(t.Exists("home/.local/share/icons/hicolor/" + std::string(size) + "/apps/" + entry + ".png"))
          << entry << " " << size;
    EXPECT_TRUE(t.Exists("home/.local/share/icons/hicolor/scalable/apps/" + std::string(entry) + ".svg"));
  }
  std::string exec = c.exec;
  exec.replace(exec.find('@'), 1, t.root());
  EXPECT_EQ(LineOf(t.Read("home/.local/share/applications/pelmak.desktop"), "Exec"), exec);
  EXPECT_TRUE(t.Exists("home/.local/share/man/man1/pelorin-cli.1.gz"));

  std::set<std::string> expected_after = before;
  if (c.user_settings) {
    t.File("home/" + std::string(c.prefix) + "/MyData.ini", "[TestSection]\r\n");
    expected_after.insert("/home/" + std::string(c.prefix) + "/");
    expected_after.insert("/home/" + std::string(c.prefix) + "/MyData.ini");
  }
  const Ran uninstall = Shell(Make("uninstall", "PREFIX=" + Quoted(prefix)));
  ASSERT_EQ(uninstall.status, 0) << uninstall.output;
  EXPECT_EQ(Listing(t.root()), expected_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, MakeInstall, ::testing::ValuesIn(kInstallCases));

TEST(MakeUninstall, WithoutAnInstallSaysSoAndRemovesNothing) {
  rp::testing::TempTree t;
  t.File("suite/pelmak", "mine");
  const Ran r = Shell(Make("uninstall", "PREFIX=" + Quoted(t.Path("suite"))));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("nothing installed"), std::string::npos) << r.output;
  EXPECT_EQ(t.Read("suite/pelmak"), "mine");
}

TEST(MakePackage, HoldsTheProgramsEntriesIconsAndManPageInTheirFolders) {
  rp::testing::TempTree t;
  const Ran made = Shell(Make("package", "PACKAGE_DIR=" + Quoted(t.Path("out"))));
  ASSERT_EQ(made.status, 0) << made.output;
  const Ran found = Shell("ls " + Quoted(t.Path("out")) + "/*.deb");
  ASSERT_EQ(found.status, 0) << found.output;
  const std::string deb = found.output.substr(0, found.output.find('\n'));

  const Ran contents = Shell("dpkg-deb -c " + Quoted(deb) + " | awk '{print $6 ($7 ? \" \" $7 \" \" $8 : \"\")}'");
  ASSERT_EQ(contents.status, 0) << contents.output;
  std::set<std::string> files;
  for (size_t at = 0, nl; (nl = contents.output.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = contents.output.substr(at, nl - at);
    if (!line.empty() && line.back() != '/') files.insert(line);
  }
  std::set<std::string> expected;
  for (const char* program : kPrograms) expected.insert(std::string("./opt/pelorin-suite/") + program);
  expected.insert("./usr/bin/pelorin-cli -> /opt/pelorin-suite/pelorin-cli");
  for (const auto& [entry, program] : kEntries) {
    expected.insert(std::string("./usr/share/applications/") + program + ".desktop");
    for (const char* size : kSizes)
      expected.insert(std::string("./usr/share/icons/hicolor/") + size + "/apps/" + entry + ".png");
    expected.insert(std::string("./usr/share/icons/hicolor/scalable/apps/") + entry + ".svg");
  }
  expected.insert("./usr/share/man/man1/pelorin-cli.1.gz");
  EXPECT_EQ(files, expected);

  const Ran depends = Shell("dpkg-deb -f " + Quoted(deb) + " Depends");
  ASSERT_EQ(depends.status, 0);
  for (const char* needed : {"libqt6widgets6", "libqt6gui6", "libqt6core6", "qt6-qpa-plugins", "libicu", "libarchive13",
                             "fonts-ipafont-mincho", "fonts-ipafont-gothic"})
    EXPECT_NE(depends.output.find(needed), std::string::npos) << needed << " in " << depends.output;
  const Ran recommends = Shell("dpkg-deb -f " + Quoted(deb) + " Recommends");
  ASSERT_EQ(recommends.status, 0);
  EXPECT_NE(recommends.output.find("qt6-translations-l10n"), std::string::npos) << recommends.output;

  ASSERT_EQ(Shell("dpkg-deb -x " + Quoted(deb) + " " + Quoted(t.Path("root"))).status, 0);
  for (const auto& [entry, program] : kEntries) {
    const std::string relative = std::string("root/usr/share/applications/") + program + ".desktop";
    ExpectValidEntry(t.Path(relative));
    EXPECT_EQ(LineOf(t.Read(relative), "Exec"), std::string("/opt/pelorin-suite/") + program + " %F");
  }
}

}  // namespace
