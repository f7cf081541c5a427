// End to end: the game client's data set with fennick's network resource
// control on the real osprel.dll, against nginx on loopback. A mesh whose file
// only the package on nginx holds comes back from QueryMesh within frames; a
// mesh whose package nginx lacks stays null (its job is released by the
// failed download and fails to create).
#include <windows.h>

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "game_client.h"

namespace {

using client::GameClient;

void WriteAt(const std::string& path, const std::string& bytes) {
  for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
    CreateDirectoryA(path.substr(0, at).c_str(), nullptr);
  }
  ASSERT_TRUE(testfs::WriteWholeFile(base::NarrowToWide(path, CP_ACP), bytes)) << path;
}

// The control's callbacks, recorded (they may come from osprel's threads).
class Callbacks final : public IQ7NetResPackageSink,
                        public IQ7NetResItemSink,
                        public IQ7NetResCategoryListener,
                        public IQ7NetResListener {
 public:
  void OnPackageDone(void*, void*, int result, int, int, int) override { Add("package " + std::to_string(result)); }
  void OnItemBegin(CDataQueue*, const char* name) override { Add(std::string("item-begin ") + name); }
  void OnItemProgress(CDataQueue*, unsigned int, unsigned int) override {}
  void OnItemEnd(CDataQueue*, const char* name, int code) override {
    Add(std::string("item-end ") + name + " " + std::to_string(code));
  }
  void OnNetConnect(CDataQueue*) override {}
  void OnCheckListFailed(CDataQueue*) override { Add("checkfail"); }
  void OnNetError(CDataQueue*, int code, const char* name) override {
    Add("neterror " + std::to_string(code) + " " + (name ? name : ""));
  }
  void OnNetStopped(CDataQueue*) override {}
  void OnDownloadBatch(CDataQueue*) override {}
  void OnVerifyFilePrepared(bool) override {}

  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  size_t Count(const std::string& prefix) {
    size_t n = 0;
    for (const std::string& e : Events()) n += e.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

 private:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(event);
  }
  std::mutex lock_;
  std::vector<std::string> events_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// Publishes on nginx a check list naming netmeshes.7z (id 10) and lost.7z
// (id 14), with only netmeshes.7z there, and points osprel's configuration in
// the game root at it.
void ServeNetPackages(client::CopiedFolder& root) {
  static int counter = 0;
  const std::string folder =
      "fennick_client_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
  const std::string origin = testpeers::NginxRoot() + folder;
  WriteAt(origin + "\\pkg\\10\\netmeshes.7z", "");
  EXPECT_TRUE(CopyFileA((client::FixtureFolder("netpkg") + "\\netmeshes.7z").c_str(),
                        (origin + "\\pkg\\10\\netmeshes.7z").c_str(), FALSE));
  WriteAt(origin + "\\check\\checkdownloadlist.7z",
          "\\packages\r\n netmeshes.7z[t][4096][0xab][10]\r\n lost.7z[t][4096][0xab][14]\r\n");
  const std::string base = testpeers::BaseUrl("NGINX_PORT") + "/" + folder;
  WriteAt(root.Path("ini\\AutoCheckQ7.ini"), "[config]\r\nCheckDatUrl=" + base + "/check\r\nCdnDownDatUrl=" + base +
                                                 "/pkg\r\nDownDatUrl=" + base + "/pkg\r\ntype=1\r\n");
}

// A new network resource control over the game's root, reporting to
// callbacks, handed to the game; false when it cannot be made or started.
bool UseNewControl(GameClient& game, const std::string& root, Callbacks& callbacks) {
  auto create = reinterpret_cast<CreateResNetControlFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("fennick.dll"), "CreateResNetControl")));
  IQ7NetResControl* control = create != nullptr ? create() : nullptr;
  if (control == nullptr) return false;
  if (!control->Init(root.c_str(), "/res/category.xml", &callbacks, &callbacks, &callbacks, &callbacks)) {
    control->Release();
    return false;
  }
  game.UseControl(control);
  return true;
}

// The game root (the tables, the category and its hash bins, osprel's
// configuration) and nginx serving its packages; every engine object is gone
// once the case's game shut down.
class GameClientNet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testpeers::Available()) << "the loopback peers are not running";
    ServeNetPackages(root);
  }
  void TearDown() override { EXPECT_EQ(client::LiveEngineObjects(), 0); }

  client::CopiedFolder root{"netroot"};
  Callbacks callbacks;
};

TEST_F(GameClientNet, MeshFromNginxWithinFramesAndOneNginxLacksStaysNull) {
  {
    GameClient game(root.Path());
    ASSERT_TRUE(game.Ok()) << client::EngineLog();
    ASSERT_TRUE(UseNewControl(game, root.Path(), callbacks));

    EXPECT_EQ(game->QueryMesh(2, 0, 0), nullptr);
    EXPECT_EQ(game->QueryMesh(3, 0, 0), nullptr);
    C3DObj* mesh = nullptr;
    EXPECT_TRUE(game.FramesUntil([&] { return (mesh = game->QueryMesh(2, 0, 0)) != nullptr; }, 60000))
        << Joined(callbacks.Events()) << client::EngineLog();
    LumiskObjectInfo info{};
    ASSERT_TRUE(LumiskTest_GetObjectInfo(mesh, &info));
    EXPECT_EQ(info.bytes, 12u);  // "net mesh two", unpacked into the main folder
    EXPECT_TRUE(game.FramesUntil(
        [&] { return client::EngineLog().find("create Mesh [netmesh3.q7m] failed.") != std::string::npos; }, 60000))
        << Joined(callbacks.Events()) << client::EngineLog();
    game.Frame();
    EXPECT_EQ(game->QueryMesh(3, 0, 0), nullptr);
    EXPECT_NE(client::EngineLog().find("Error: Net error! When download lost.7z package"), std::string::npos)
        << client::EngineLog();
  }
}

// Downloads switched off while a mesh's job waits on osprel's download from
// nginx: the job goes on as after a failed download, so the data thread frees
// up and a later query of a mesh on disk loads.
TEST_F(GameClientNet, SwitchingDownloadsOffReleasesAJobWaitingOnOsprel) {
  {
    GameClient game(root.Path());
    ASSERT_TRUE(game.Ok()) << client::EngineLog();
    ASSERT_TRUE(UseNewControl(game, root.Path(), callbacks));

    EXPECT_EQ(game->QueryMesh(2, 0, 0), nullptr);
    // Switched off as soon as osprel begins the download: the job waits on it.
    ASSERT_TRUE(game.FramesUntil([&] { return callbacks.Count("item-begin") > 0; }, 60000))
        << Joined(callbacks.Events()) << client::EngineLog();
    game->SetNetResControl(nullptr);
    EXPECT_TRUE(game.FramesUntil([&] { return game->QueryMesh(1, 0, 0) != nullptr; }))
        << "a mesh on disk stalls behind the job\n" << Joined(callbacks.Events()) << client::EngineLog();
  }
}

}  // namespace
