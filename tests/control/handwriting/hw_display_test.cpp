// The display topology through libViscalo.so, loaded by absolute path from the control's
// folder for each call and released on every path: the library's answers, the gate for
// systems older than Windows 7, a missing library, a refused switch.
#include <fstream>

#include "handwriting/DisplayModeBinding.h"
#include "hw_env.h"

namespace {

bool ViscaloMapped() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find("libViscalo.so") != std::string::npos) return true;
  return false;
}

struct BoxCount {
  int boxes = 0;
  BoxCount() {
    vw::SetMessageBoxHandler([this](const vw::MessageBoxRecord&) {
      ++boxes;
      return vw::IDOK;
    });
  }
  ~BoxCount() { vw::SetMessageBoxHandler(nullptr); }
};

std::string Topology() {
  const std::string s = hw::ReadFile(hw::Home() + "/display");
  const size_t at = s.find("topology=");
  return at == std::string::npos ? "" : s.substr(at + 9, s.find('\n', at) - at - 9);
}

TEST(DisplayBinding, AnswersTheLibraryAndReleasesItEveryTime) {
  hw::Home();
  BoxCount boxes;
  // The control's folder is the program's here (tests link the control's code), where the
  // build puts libViscalo.so as beside the installed control.
  ASSERT_EQ(hwdisplay::ControlFolder(), hw::Bin());
  hw::WriteDisplayState("displays=2\ntopology=clone\npadrect=1280,0,2304,600\n");
  EXPECT_EQ(LoadCheckDisplayMode(), 2);
  EXPECT_FALSE(ViscaloMapped());
  EXPECT_EQ(LoadSetDisplayMode(4), 0);
  EXPECT_EQ(Topology(), "extend");
  EXPECT_NE(hw::ReadFile(hw::Home() + "/display").find("padrect=1280,0,2304,600"), std::string::npos);
  EXPECT_EQ(LoadCheckDisplayMode(), 4);
  // A switch the library refuses (no such topology): -1, and the library is gone all the same.
  EXPECT_EQ(LoadSetDisplayMode(3), -1);
  EXPECT_FALSE(ViscaloMapped());
  // One screen cannot be cloned.
  hw::WriteDisplayState("displays=1\ntopology=internal\n");
  EXPECT_EQ(LoadCheckDisplayMode(), 1);
  EXPECT_EQ(LoadSetDisplayMode(2), -1);
  EXPECT_FALSE(ViscaloMapped());
  EXPECT_EQ(boxes.boxes, 0);
}

TEST(DisplayBinding, OldSystemsAndAMissingLibrary) {
  hw::Home();
  BoxCount boxes;
  hw::WriteDisplayState("displays=2\ntopology=clone\n");
  struct Case {
    const char* name;
    int version;
    std::string folder;
    int check, set;
  };
  const std::string empty = hw::Home() + "/no-library/";
  std::filesystem::create_directories(empty);
  const std::vector<Case> cases = {
      {"Vista: nothing loaded, switching does nothing and succeeds", 5, hw::Bin(), 0, 0},
      {"Server 2008 R2 counts as older than Windows 7", 7, hw::Bin(), 0, 0},
      {"Windows 7 and later use the library", 8, hw::Bin(), 2, 0},
      {"unknown versions (this system) use it", 11, hw::Bin(), 2, 0},
      {"no library in the folder", 11, empty, 0, -1},
      {"no folder known", 11, "", 0, -1},
  };
  for (const Case& c : cases) {
    hw::WriteDisplayState("displays=2\ntopology=clone\n");
    EXPECT_EQ(hwdisplay::CheckDisplayMode(c.version, c.folder), c.check) << c.name;
    EXPECT_EQ(hwdisplay::SetDisplayMode(c.version, c.folder, 2), c.set) << c.name;
    EXPECT_FALSE(ViscaloMapped()) << c.name;
  }
  EXPECT_EQ(hwdisplay::ViewerVersionCode(), 11);  // Linux reads as a version the table leaves alone
  EXPECT_EQ(boxes.boxes, 0);
}

}  // namespace
