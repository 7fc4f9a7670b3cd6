/*
 * Lays out bundles in a temporary folder and checks what locateBundle derives from the path of the
 * executable: the bundle's folder, its identifier and version, its resources and whether a package
 * manager owns it. Pieces that are missing or malformed come back as absent values and not as
 * errors, so callers have to expect each of them to be empty. The last test covers safeFileName,
 * which turns any text into a single harmless file name.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/bundle.h"
#include "temp_folder.h"

namespace moku {
namespace {

using testing::TempFolder;

TEST(Bundle, FoundFromTheExecutablesPlace) {
  TempFolder temp;
  temp.write("Moku.app/Info.json", R"({"identifier": "com.brindlewood.mokupet", "version": "1.3.0"})");
  temp.write("Moku.app/Resources/web/index.html", "<html></html>");
  // The program itself is never written: the bundle is found from the shape of the path, so the
  // executable need not exist.
  const auto bundle = locateBundle(temp.path() / "Moku.app/bin/moku");
  EXPECT_EQ(bundle.path, temp.path() / "Moku.app");
  EXPECT_EQ(bundle.identifier, "com.brindlewood.mokupet");
  EXPECT_EQ(bundle.version, "1.3.0");
  EXPECT_EQ(bundle.resourcesFolder, temp.path() / "Moku.app/Resources");
}

TEST(Bundle, MissingPiecesAreAbsent) {
  struct Case {
    const char* info;  // nullptr: no Info.json
    bool resources;
  };
  // An empty identifier, a number and a list in place of an object all count as no identifier. The
  // flag for the resources varies separately, since that folder is found whatever Info.json holds.
  const Case cases[] = {{nullptr, false}, {"not json", true}, {R"({"identifier": ""})", true},
                        {R"({"identifier": 7})", false}, {R"(["com.x"])", false}};
  for (const auto& c : cases) {
    TempFolder temp;
    if (c.info) temp.write("B.app/Info.json", c.info);
    if (c.resources) std::filesystem::create_directories(temp.path() / "B.app/Resources");
    const auto bundle = locateBundle(temp.path() / "B.app/bin/moku");
    EXPECT_EQ(bundle.identifier, std::nullopt) << (c.info ? c.info : "(none)");
    // The fallback fills in only here. The identifier itself stays empty, so callers can still
    // tell the two apart.
    EXPECT_EQ(bundle.identifierOrFallback(), "com.brindlewood.mokupet");
    EXPECT_EQ(bundle.resourcesFolder.has_value(), c.resources);
  }
}

TEST(Bundle, APackageMarkerMakesTheBundleThePackageManagers) {
  struct Case {
    const char* marker;  // nullptr: no marker
    bool managed;
    std::optional<std::filesystem::path> command;
  };
  // A command is taken only if it is an absolute path that names a file: moku is relative,
  // /usr/bin/ ends without a name and 7 is no text.
  const Case cases[] = {
      {nullptr, false, std::nullopt},
      {R"({"command": "/usr/bin/moku"})", true, "/usr/bin/moku"},
      // Whatever the marker holds, its presence alone keeps updates away from the bundle.
      {"", true, std::nullopt},
      {"not json", true, std::nullopt},
      {R"({"command": "moku"})", true, std::nullopt},
      {R"({"command": "/usr/bin/"})", true, std::nullopt},
      {R"({"command": 7})", true, std::nullopt},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    temp.write("Moku.app/Info.json", R"({"identifier": "com.brindlewood.mokupet", "version": "1.3.0"})");
    if (c.marker) temp.write("Moku.app/Package.json", c.marker);
    const auto bundle = locateBundle(temp.path() / "Moku.app/bin/moku");
    const char* name = c.marker ? c.marker : "(none)";
    EXPECT_EQ(bundle.managedByPackage, c.managed) << name;
    EXPECT_EQ(bundle.packageCommand, c.command) << name;
  }
}

TEST(Bundle, AnOversizedPackageMarkerStillMarksButIsNotRead) {
  TempFolder temp;
  // Trailing spaces leave the JSON valid, so only the size, which is past the cap by the length of
  // the object, keeps the command from being read.
  temp.write("Moku.app/Package.json", R"({"command": "/usr/bin/moku"})" + std::string(kPackageMarkerCap, ' '));
  const auto bundle = locateBundle(temp.path() / "Moku.app/bin/moku");
  EXPECT_TRUE(bundle.managedByPackage);
  EXPECT_EQ(bundle.packageCommand, std::nullopt);
}

TEST(Bundle, AnExecutableOutsideABundleHasNoBundlePath) {
  // No bin folder holds this program, so there is no bundle around it and nothing to look for
  // resources in.
  const auto bundle = locateBundle("/usr/local/moku");
  EXPECT_EQ(bundle.path, std::nullopt);
  EXPECT_EQ(bundle.resourcesFolder, std::nullopt);
}

}  // namespace
}  // namespace moku

#include "platform/file_names.h"

namespace moku {
namespace {

TEST(SafeFileName, KeepsIdentifiersAndDefusesEverythingElse) {
  // Each byte outside the allowed set becomes one underscore, so the two Chinese characters, three
  // bytes each in UTF-8, give six. A leading dot gets an underscore in front, which turns .. into
  // _.. and keeps names from being hidden or climbing. An empty name becomes a single underscore.
  const std::pair<const char*, const char*> cases[] = {
      {"com.brindlewood.mokupet", "com.brindlewood.mokupet"},
      {"org.example-app_2", "org.example-app_2"},
      {"../../etc/passwd", "_.._.._etc_passwd"},
      {"..", "_.."},
      {".hidden", "_.hidden"},
      {"a/b", "a_b"},
      {"", "_"},
      {"名字", "______"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(safeFileName(name), expected) << name;
}

}  // namespace
}  // namespace moku
