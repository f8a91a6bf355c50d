// SPDX-License-Identifier: MIT
// The Windows packages under Wine: the executable's resources as Windows reads them (version,
// icon, manifest), and the per-user installer: its first page as a player sees it, a silent
// install, its files, Start menu entry and uninstall key, the game started from that entry, an
// install over an older one, and a silent uninstall that leaves nothing behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wine.h"

const std::string UNINSTALLS_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const std::string UNINSTALL_KEY = UNINSTALLS_KEY + "\\Rudevadud";

// What a shell command printed on its standard output, within a time limit.
static std::string Output(const std::string &command, int seconds = 60)
{
   std::string out;
   FILE *p = popen(("timeout " + std::to_string(seconds) + " " + command).c_str(), "r");
   if (!p)
      return out;
   char buf[4096];
   for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
      out.append(buf, n);
   pclose(p);
   return out;
}

static std::string ReadAll(const std::string &path)
{
   std::ifstream f(path, std::ios::binary);
   std::stringstream s;
   s << f.rdbuf();
   return s.str();
}

static bool Exists(const std::string &path)
{
   struct stat st;
   return lstat(path.c_str(), &st) == 0;
}

// A path with Windows' separators after a drive letter.
static std::string OnDrive(const std::string &drive, const std::string &path)
{
   std::string windows = drive + path;
   for (char &c : windows)
      if (c == '/')
         c = '\\';
   return windows;
}

// A Unix path as Wine's drive Z: shows it.
static std::string OnZ(const std::string &path)
{
   return OnDrive("Z:", path);
}

// A path of the prefix's drive_c, as drive C:.
static std::string OnC(const std::string &path)
{
   return OnDrive("C:\\", path);
}

// The names of a folder's entries, less "." and "..".
static std::vector<std::string> Entries(const std::string &folder)
{
   std::vector<std::string> names;
   if (DIR *d = opendir(folder.c_str())) {
      while (dirent *e = readdir(d))
         if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
      closedir(d);
   }
   return names;
}

// The name of the prefix's one user folder (Wine's user is the Unix user).
static std::string WineUser()
{
   std::string name;
   for (const std::string &entry : Entries(prefix + "/drive_c/users"))
      if (entry != "Public")
         name = entry;
   return name;
}

// The lines NAME=VALUE of a text, as a map.
static std::map<std::string, std::string> Fields(const std::string &text)
{
   std::map<std::string, std::string> fields;
   std::istringstream in(text);
   for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r')
         line.pop_back();
      size_t eq = line.find('=');
      if (eq != std::string::npos)
         fields[line.substr(0, eq)] = line.substr(eq + 1);
   }
   return fields;
}

// What tests/windows/resource_probe.c prints under Wine for its arguments (Windows paths), run
// from a copy in a folder of the test's; without a display Wine's session is waited out after
// it. With one (the display of a program it looks at, which may not have joined Wine's session
// yet: the session takes the display of its first program), the session is left running.
static std::string Probe(const std::string &folder, const std::string &arguments,
                         const std::string &display = "")
{
   std::string probe = folder + "/resource_probe.exe";
   std::error_code error;
   std::filesystem::copy_file(RUDEVADUD_RESOURCE_PROBE, probe,
                              std::filesystem::copy_options::overwrite_existing, error);
   if (error)
      return "cannot copy the probe: " + error.message();
   std::string env = display.empty() ? "env -u DISPLAY " : "env DISPLAY=" + display + " ";
   std::string report = Output(env + WineTool("wine64") + " '" + OnZ(probe) + "' " + arguments, 120);
   if (display.empty())
      RunFor(WineTool("wineserver") + " -w", 60);
   return report;
}

// The executable's resources read under Wine by tests/windows/resource_probe.c, which also
// writes each icon picture and the manifest into a folder of the test's.
class Resources : public ::testing::Test {
protected:
   void SetUp() override
   {
      folder_ = MakePrivateFolder("rudevadud-probe");
      report_ = Probe(folder_, "'" + OnZ(unpacked + "/rudevadud.exe") + "' '" + OnZ(folder_) + "'");
      fields_ = Fields(report_);
   }
   void TearDown() override
   {
      RemovePrivateFolder(folder_);
   }
   // The picture make_icon draws at a size, as 8-bit RGBA (a PNG read by ImageMagick).
   std::string Drawn(int size)
   {
      std::string png = folder_ + "/drawn-" + std::to_string(size) + ".png";
      EXPECT_TRUE(RunFor(std::string("'" RUDEVADUD_MAKE_ICON "' ") + std::to_string(size) + " '" +
                         png + "'", 30));
      return Output("convert '" + png + "' -depth 8 rgba:-");
   }

   std::string folder_;  // where the probe wrote its files
   std::string report_;  // what the probe printed
   std::map<std::string, std::string> fields_;  // its lines NAME=VALUE
};

TEST_F(Resources, TheVersionInformationCarriesTheProjectsVersion)
{
   const std::string version = RUDEVADUD_VERSION;
   std::map<std::string, std::string> expected{
      {"FixedFileVersion", version + ".0"},
      {"FixedProductVersion", version + ".0"},
      {"FileVersion", version},
      {"ProductVersion", version},
      {"ProductName", "Rudevadud"},
      {"CompanyName", "The Rudevadud developers"},
      {"OriginalFilename", "rudevadud.exe"},
      {"FileDescription", "Rudevadud, a paddle-and-bricks arcade game"}};
   for (const auto &[name, value] : expected)
      EXPECT_EQ(fields_[name], value) << name << "\n" << report_;
   EXPECT_NE(fields_["LegalCopyright"].find("MIT License"), std::string::npos) << report_;
}

TEST_F(Resources, TheIconIsTheLinuxPictureAtEachSize)
{
   for (int size : {16, 32, 48, 256}) {
      SCOPED_TRACE(size);
      std::string n = std::to_string(size);
      EXPECT_EQ(fields_["icon " + n], n + "x" + n + ", 32 bits") << report_;
      std::string picture = ReadAll(folder_ + "/icon-" + n);
      if (size == 256) {
         // The large picture is the PNG itself, byte for byte.
         std::string png = folder_ + "/linux-256.png";
         ASSERT_TRUE(RunFor(std::string("'" RUDEVADUD_MAKE_ICON "' 256 '") + png + "'", 30));
         EXPECT_TRUE(picture == ReadAll(png)) << "the 256 px picture is not the Linux PNG";
         continue;
      }
      // The smaller ones: a 40-byte header, then bottom-up rows of blue, green, red, alpha.
      ASSERT_GE(picture.size(), 40 + size_t(size) * size * 4);
      std::string rgba(size_t(size) * size * 4, '\0');
      for (int y = 0; y < size; y++)
         for (int x = 0; x < size; x++) {
            const char *p = &picture[40 + (size_t(size - 1 - y) * size + x) * 4];
            char *q = &rgba[(size_t(y) * size + x) * 4];
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = p[3];
         }
      EXPECT_TRUE(rgba == Drawn(size)) << "the " << size << " px picture differs";
   }
}

TEST_F(Resources, TheManifestRunsAsInvokerOnWindows7To11AwareOfDpi)
{
   EXPECT_EQ(fields_["run level"], "1") << "asInvoker\n" << report_;
   std::string systems;
   std::istringstream in(report_);
   for (std::string line; std::getline(in, line);)
      if (line.rfind("supported os=", 0) == 0)
         systems += line.substr(13, 38) + " ";
   EXPECT_EQ(systems, "{35138B9A-5D96-4FBD-8E2D-A2440225F93A} "   // 7
                      "{4A2F28E3-53B9-4441-BA9C-D69D4A4A6E38} "   // 8
                      "{1F676C76-80E1-4239-95BB-83D0F6D0DA78} "   // 8.1
                      "{8E0F7A12-BFB3-4FE8-B9A5-48FD50A15A9A} ")  // 10 and 11
      << report_;
   std::string manifest = ReadAll(folder_ + "/manifest.xml");
   EXPECT_NE(manifest.find("<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/"
                           "WindowsSettings\">true</dpiAware>"),
             std::string::npos)
      << manifest;
}

// The installer installs for the player alone: its own manifest asks for no administrator rights
// (asInvoker). Wine never asks for them whatever the manifest says, so the manifest is read.
TEST(Installer, ItsManifestAsksForNoAdministratorRights)
{
   std::string folder = MakePrivateFolder("rudevadud-probe");
   std::string report =
      Probe(folder, "'" + OnZ(RUDEVADUD_WINDOWS_INSTALLER) + "' '" + OnZ(folder) + "'");
   RemovePrivateFolder(folder);
   EXPECT_EQ(Fields(report)["run level"], "1") << "asInvoker\n" << report;
}

// The installer's first page, as a player sees it on the screen: the game's own name and version
// at its foot where the installer-maker's would be, and no licence to agree to (the MIT licence
// asks nothing of a player; LICENSE.txt is installed beside the game): the folder's page comes
// first. The installer is then ended with Wine's session.
TEST(Installer, ItsFirstPageCarriesTheGamesNameAndNoLicenceToAgreeTo)
{
   Rig rig;
   GameSetup setup;
   setup.audio = false;
   setup.sounds.clear();
   setup.wrapper = {WineTool("wine64")};
   setup.exe = RUDEVADUD_WINDOWS_INSTALLER;
   setup.env = {"WINEPREFIX=" + prefix, "WINEDEBUG=-all"};
   rig.StartGame(setup);
   std::string report = Probe(rig.Folder(), "window 'Rudevadud Setup' 60", rig.DisplayName());
   RunFor(WineTool("wineserver") + " -k", 60);
   RunFor(WineTool("wineserver") + " -w", 60);
   std::cout << "the installer's first page:\n" << report << "\n";
   std::vector<std::string> lines;
   std::istringstream in(report);
   for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r')
         line.pop_back();
      while (!line.empty() && line.back() == ' ')
         line.pop_back();
      lines.push_back(line);
   }
   auto shows = [&](const std::string &line) {
      return std::find(lines.begin(), lines.end(), line) != lines.end();
   };
   ASSERT_TRUE(shows("title=Rudevadud Setup")) << report;
   EXPECT_TRUE(shows(std::string("text=Rudevadud ") + RUDEVADUD_VERSION)) << "the branding";
   EXPECT_TRUE(shows("text=Choose Install Location")) << "the folder's page first";
   for (const char *foreign : {"Nullsoft", "License Agreement", "I &Agree"})
      EXPECT_EQ(report.find(foreign), std::string::npos) << foreign;
}

// The installer run silently into the prefix before each test; after each, the silent uninstall,
// which must leave no file, Start menu entry or registry key.
class Installed : public UnderWine {
protected:
   void SetUp() override
   {
      user_ = WineUser();
      ASSERT_FALSE(user_.empty());
      std::string local = "AppData/Local/Programs/Rudevadud";
      std::string menu = "AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Rudevadud.lnk";
      folder_ = prefix + "/drive_c/users/" + user_ + "/" + local;
      entry_ = prefix + "/drive_c/users/" + user_ + "/" + menu;
      windows_folder_ = OnC("users/" + user_ + "/" + local);
      windows_entry_ = OnC("users/" + user_ + "/" + menu);
      home_ = prefix + "/drive_c/users/" + user_;
      files_before_ = UserFiles();
      ASSERT_FALSE(files_before_.empty());
      uninstalls_before_ = KeyExists(UNINSTALLS_KEY);
      Install();
   }
   void TearDown() override
   {
      EXPECT_TRUE(RunFor("env -u DISPLAY " + WineTool("wine64") + " '" + windows_folder_ +
                         "\\uninstall.exe' /S", 120));
      RunFor(WineTool("wineserver") + " -w", 60);
      EXPECT_FALSE(Exists(folder_)) << "the game's folder is left";
      EXPECT_FALSE(Exists(entry_)) << "the Start menu entry is left";
      EXPECT_FALSE(KeyExists(UNINSTALL_KEY)) << "the uninstall key is left";
      // Nothing else of the install's either: every file and folder of the user's (the temporary
      // folder, the Programs folder, the Start menu) and the uninstall keys' parent as they were.
      std::string after = UserFiles();
      bool uninstalls_after = KeyExists(UNINSTALLS_KEY);
      std::cout << "after the uninstall, looked at " << std::count(after.begin(), after.end(), '\n')
                << " files and folders under " << home_ << " and at " << UNINSTALLS_KEY << " ("
                << (uninstalls_after ? "there" : "absent") << ", "
                << (uninstalls_before_ ? "there" : "absent") << " before the install):\n"
                << after;
      EXPECT_EQ(after, files_before_) << "left by the install and its uninstall:\n"
                                      << Added(files_before_, after);
      EXPECT_EQ(uninstalls_after, uninstalls_before_) << UNINSTALLS_KEY;
   }

   // Whether a registry key exists; Wine's session is waited out after the look.
   bool KeyExists(const std::string &key)
   {
      int status = std::system(("timeout 60 " + WineTool("wine64") + " reg query '" + key +
                                "' >/dev/null 2>&1").c_str());
      RunFor(WineTool("wineserver") + " -w", 60);
      return !(WIFEXITED(status) && WEXITSTATUS(status) == 1);
   }

   // Every file and folder under the user's folder of the prefix, one a line, sorted.
   std::string UserFiles()
   {
      return Output("sh -c \"cd '" + home_ + "' && find . | LC_ALL=C sort\"");
   }

   // The lines of AFTER that BEFORE lacks.
   static std::string Added(const std::string &before, const std::string &after)
   {
      std::istringstream old_lines(before), new_lines(after);
      std::vector<std::string> had;
      for (std::string line; std::getline(old_lines, line);)
         had.push_back(line);
      std::string added;
      for (std::string line; std::getline(new_lines, line);)
         if (std::find(had.begin(), had.end(), line) == had.end())
            added += line + "\n";
      return added;
   }

   // The silent install, waited out with its Wine session.
   void Install()
   {
      ASSERT_TRUE(RunFor("env -u DISPLAY " + WineTool("wine64") + " '" +
                         OnZ(RUDEVADUD_WINDOWS_INSTALLER) + "' /S", 120));
      RunFor(WineTool("wineserver") + " -w", 60);
   }

   // The values of the uninstall key, by name: type and data.
   std::map<std::string, std::pair<std::string, std::string>> UninstallKey()
   {
      std::map<std::string, std::pair<std::string, std::string>> values;
      std::istringstream in(Output("env -u DISPLAY " + WineTool("wine64") + " reg query '" +
                                   UNINSTALL_KEY + "'"));
      RunFor(WineTool("wineserver") + " -w", 60);
      for (std::string line; std::getline(in, line);) {
         if (!line.empty() && line.back() == '\r')
            line.pop_back();
         if (line.rfind("    ", 0) != 0)
            continue;
         size_t type = line.find("    ", 4), data = line.find("    ", type + 4);
         if (type == std::string::npos || data == std::string::npos)
            continue;
         values[line.substr(4, type - 4)] = {line.substr(type + 4, data - type - 4),
                                             line.substr(data + 4)};
      }
      return values;
   }

   // Every file of the zip is in the game's folder, the same bytes.
   void HoldsTheZipsFiles()
   {
      ASSERT_FALSE(Entries(unpacked).empty());
      for (const std::string &name : Entries(unpacked)) {
         std::string installed = ReadAll(folder_ + "/" + name);
         EXPECT_TRUE(!installed.empty() && installed == ReadAll(unpacked + "/" + name)) << name;
      }
   }

   std::string user_;            // Wine's user
   std::string folder_;          // the game's folder, %LOCALAPPDATA%\Programs\Rudevadud
   std::string entry_;           // the Start menu entry
   std::string windows_folder_;  // the game's folder as Windows names it
   std::string windows_entry_;   // the Start menu entry as Windows names it
   std::string home_;            // the user's folder of the prefix
   std::string files_before_;    // every file and folder under it before the install
   bool uninstalls_before_ = false;  // whether the uninstall keys' parent was there before
};

TEST_F(Installed, PutsTheZipsFilesAStartMenuEntryAndAnUninstallKeyForTheUser)
{
   HoldsTheZipsFiles();
   EXPECT_TRUE(Exists(folder_ + "/uninstall.exe"));
   EXPECT_TRUE(Exists(entry_));
   // The notices hold the terms of everything the executable carries, with Windows line ends.
   std::string notices = ReadAll(folder_ + "/THIRD-PARTY-NOTICES.txt");
   for (const char *terms :
        {"============ The giftware license ============\r\n",
         "Copyright: 2009-2016 the mingw-w64 project\r\nLicense: ZPL-2.1\r\n",
         "    2. Redistributions in binary form must reproduce the accompanying\r\n",
         "GCC RUNTIME LIBRARY EXCEPTION\r\n\r\nVersion 3.1, 31 March 2009\r\n",
         "                    GNU GENERAL PUBLIC LICENSE\r\n                       Version 3"})
      EXPECT_NE(notices.find(terms), std::string::npos) << terms;
   const std::string &folder = windows_folder_;
   auto key = UninstallKey();
   std::map<std::string, std::pair<std::string, std::string>> expected{
      {"DisplayName", {"REG_SZ", "Rudevadud"}},
      {"DisplayVersion", {"REG_SZ", RUDEVADUD_VERSION}},
      {"Publisher", {"REG_SZ", "The Rudevadud developers"}},
      {"DisplayIcon", {"REG_SZ", folder + "\\rudevadud.exe,0"}},
      {"InstallLocation", {"REG_SZ", folder}},
      {"UninstallString", {"REG_SZ", "\"" + folder + "\\uninstall.exe\""}},
      {"QuietUninstallString", {"REG_SZ", "\"" + folder + "\\uninstall.exe\" /S"}},
      {"URLInfoAbout", {"REG_SZ", "https://rudevadud.example.org"}},
      {"URLUpdateInfo", {"REG_SZ", "https://rudevadud.example.org/releases/"}},
      {"HelpLink", {"REG_SZ", "https://rudevadud.example.org/bugs/"}}};
   for (const auto &[name, value] : expected)
      EXPECT_EQ(key[name], value) << name;
   // The size in KB of the folder's files, rounded up for each file.
   EXPECT_EQ(key["EstimatedSize"].first, "REG_DWORD");
   long kb = std::strtol(key["EstimatedSize"].second.c_str(), nullptr, 0);
   long bytes = 0;
   for (const std::string &name : Entries(folder_)) {
      struct stat st;
      ASSERT_EQ(stat((folder_ + "/" + name).c_str(), &st), 0) << name;
      bytes += st.st_size;
   }
   EXPECT_GE(kb, bytes / 1024);
   EXPECT_LE(kb, bytes / 1024 + long(Entries(folder_).size()));
}

TEST_F(Installed, TheStartMenuEntryStartsTheGameInItsFolderWithItsSounds)
{
   // The entry as the shell reads it.
   const std::string &folder = windows_folder_;
   std::string report = Probe(rig.Folder(), "link '" + windows_entry_ + "'");
   auto link = Fields(report);
   EXPECT_EQ(link["target"], folder + "\\rudevadud.exe") << report;
   EXPECT_EQ(link["folder"], folder) << report;
   EXPECT_EQ(link["icon"], folder + "\\rudevadud.exe,0") << report;
   // The game started as the entry starts it, in that folder (Wine's start waits for the game
   // and passes its status on); no sound file is in the rig's folder.
   rig.StartRecording();
   StartWith({WineTool("wine64"), "start", "/wait", "/d", link["folder"]}, link["target"]);
   double space = KnockOutABrick();
   Rig::Sleep(0.5);
   Recording rec = rig.StopRecording();
   EXPECT_GT(rec.FirstLoud(space, SILENCE), space) << "the bump is heard";
   EscapeEnds();
}

TEST_F(Installed, AnInstallOverAnOlderOneLeavesTheNewOneWhole)
{
   // An older version: another executable, a sound it did not have, its version in the key.
   { std::ofstream(folder_ + "/rudevadud.exe", std::ios::binary) << "an older game"; }
   ASSERT_EQ(unlink((folder_ + "/applause.wav").c_str()), 0);
   ASSERT_TRUE(RunFor("env -u DISPLAY " + WineTool("wine64") + " reg add '" + UNINSTALL_KEY +
                      "' /v DisplayVersion /t REG_SZ /d 0.9.0 /f >/dev/null", 60));
   RunFor(WineTool("wineserver") + " -w", 60);
   Install();
   HoldsTheZipsFiles();
   EXPECT_EQ(UninstallKey()["DisplayVersion"].second, RUDEVADUD_VERSION);
   EXPECT_TRUE(Exists(entry_));
}
