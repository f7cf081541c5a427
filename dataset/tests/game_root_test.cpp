// The engine stand-ins over the fixture main folder the data set will open:
// the packages that ini/package.ini names, files found loose and in them, and
// an animation's files.
#include <gtest/gtest.h>

#include <string>

#include "HvPackage.h"
#include "lumisk.h"
#include "peers.h"

namespace {

std::string FixtureFolder(const char* relative) {
  return testpeers::UnixToWinePath(std::string(DATASET_FIXTURE_DIR) + "/" + relative);
}

TEST(GameRoot, PackagesAndAnimationFilesAreFound) {
  const std::string main = FixtureFolder("gameroot");
  ASSERT_EQ(HvPackagesInit(main.c_str(), FixtureFolder("gamepatch").c_str()), HVP_OK);
  for (const char* package : {"pkgA", "pkgB"}) EXPECT_EQ(HvPackagesOpen(package), HVP_OK) << package;
  for (const char* file : {"mesh1.q7m", "tex21.dds", "fx11.q7e", "ini/q7.wdb", "INI/PACKAGE.INI"}) {
    EXPECT_TRUE(HvFCheck(file, FILETYPE_ANY)) << file;
  }
  EXPECT_FALSE(HvFCheck("scene31.q7s", FILETYPE_ANY));
  const char* names[64] = {};
  ASSERT_EQ(AniGetFileName("ini/anims.txt", "walk", names, 64), 2);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(HvFCheck(names[i], FILETYPE_ANY)) << names[i];
  C3DTexture* texture = TextureCreate("tex21.dds");
  ASSERT_NE(texture, nullptr);
  texture->Release();
  EXPECT_EQ(HvPackagesShutdown(), HVP_OK);
}

}  // namespace
