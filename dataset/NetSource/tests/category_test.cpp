// The resource category on files in a temp root: deques, packages, setup
// list, hash bins, the failures it logs and the handles it accepts.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Q7ResourceCategoryImpl.h"
#include "net_res_test_support.h"

namespace {

using netres_test::GameRoot;
using netres_test::HashBin;
using netres_test::RecordingLog;

class CategoryFiles : public ::testing::Test {
 protected:
  // Every test starts with the temp root set; the destructor's Uninit drops whatever a test
  // loaded.
  CategoryFiles() { category.SetRoot(root.Path().c_str()); }
  ~CategoryFiles() override { category.Uninit(); }

  // The XML always goes to category.xml, but name is what Load opens, so a test can load another
  // name or a missing one.
  bool LoadCategory(const std::string& xml, const char* name = "category.xml") {
    root.Write("category.xml", xml);
    return category.Load(name);
  }
  std::vector<int> SetupIds() {
    std::vector<int> ids;
    for (int i = 0; i < category.GetDequeCount(); ++i) {
      NetResDeque deque = category.GetDeque(i);
      // -999 marks a setup entry whose id has no deque, where GetDeque returns null.
      ids.push_back(deque ? category.GetDequeId(deque) : -999);
    }
    return ids;
  }
  std::string PackageOf(unsigned int id) {
    NetResPackageRef ref;
    if (!category.FindPackageOfResource(id, ref)) return "none";
    EXPECT_EQ(ref.deque, category.GetPackageDeque(ref.package));
    return category.GetPackageName(ref.package);
  }
  // Path("") gives the root plus one backslash, the prefix of every logged path.
  std::string Path(const std::string& relative) { return root.Path() + "\\" + relative; }

  GameRoot root;
  RecordingLog log;
  Q7ResourceCategoryImpl category{&log};
};

TEST_F(CategoryFiles, DequesPackagesAndResources) {
  // The Other element is skipped. p2 has no Alias and a Bin with a leading "/" that is dropped.
  // bare has no URL, so its name is "", and no Bin.
  root.Write("res\\d1.xml",
             "<Deque><Pack Alias=\"first\" URL=\"p1.7z\" Event=\"1\" Msg=\"7\" Param1=\"-2\" Param2=\"30\" "
             "Bin=\"res\\p1.bin\"/><Other/><Pack URL=\"p2.7z\" Event=\"0\" Msg=\"5\" Bin=\"/res/p2.bin\"/>"
             "<Pack Alias=\"bare\"/></Deque>");
  // The first HashBin argument is the id count the file declares; here it matches the ids given.
  root.Write("res\\p1.bin", HashBin(2, {100, 101}));
  // Bytes past the declared ids are never read and log nothing.
  root.Write("res\\p2.bin", HashBin(1, {200}) + "trailing bytes are ignored");
  // Deques 2 and 3 have no Ref, so no detail file is read for them and nothing is logged.
  ASSERT_TRUE(LoadCategory(
      "<?xml version=\"1.0\" encoding=\"gb2312\"?>"
      "<Root Server=\"root.example\" Port=\"8080\">"
      "<Deque Id=\"1\" Alias=\"main\" Ref=\"\\res\\d1.xml\"/>"
      "<Deque Id=\"2\" Server=\"two.example\" Port=\"\"/>"
      "<Deque Id=\"3\" Port=\"9\" Server=\"\"/>"
      "<Setup ActId=\"2\">1;2;3;5;</Setup></Root>"));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(category.GetDefinedDequeCount(), 3);
  // "1;2;3;5;" gives four setup entries; GetDeque(3) is null because no deque 5 exists.
  EXPECT_EQ(SetupIds(), (std::vector<int>{1, 2, 3, -999}));  // no deque 5
  EXPECT_EQ(category.GetDeque(-1), nullptr);
  EXPECT_EQ(category.GetDeque(4), nullptr);
  // ActId picks the default deque by id.
  EXPECT_EQ(category.GetDefaultDeque(), category.FindDeque(2));

  struct ServerCase {
    int id;
    const char* server;
    int port;
    const char* alias;
  };
  // An attribute present on the deque wins even when empty: deque 2's Port="" reads 0, not 8080,
  // and deque 3's Server="" reads "". Deque 1 sets neither and takes the Root's.
  const ServerCase servers[] = {{1, "root.example", 8080, "main"}, {2, "two.example", 0, ""}, {3, "", 9, ""}};
  for (const ServerCase& s : servers) {
    SCOPED_TRACE(s.id);
    const char* server = nullptr;
    int port = -1;
    ASSERT_TRUE(category.GetServerInfo(category.FindDeque(s.id), server, port));
    EXPECT_STREQ(server, s.server);
    EXPECT_EQ(port, s.port);
    EXPECT_STREQ(category.GetDequeAlias(category.FindDeque(s.id)), s.alias);
  }

  NetResDeque d1 = category.FindDeque(1);
  ASSERT_EQ(category.GetPackageCount(d1), 3);
  // An index equal to the count, or negative, gives null.
  EXPECT_EQ(category.GetPackage(d1, 3), nullptr);
  EXPECT_EQ(category.GetPackage(d1, -1), nullptr);
  NetResPackage p1 = category.GetPackage(d1, 0);
  NetResPackage p2 = category.GetPackage(d1, 1);
  NetResPackage bare = category.GetPackage(d1, 2);
  EXPECT_STREQ(category.GetPackageName(p1), "p1.7z");
  EXPECT_STREQ(category.GetPackageAlias(p1), "first");
  EXPECT_STREQ(category.GetPackageName(bare), "");
  EXPECT_STREQ(category.GetPackageAlias(bare), "bare");
  EXPECT_EQ(category.GetPackageDeque(p2), d1);
  int msg = 0, param1 = 0, param2 = 0;
  // Only the package handle is checked; a null deque still returns its event.
  ASSERT_TRUE(category.GetPackageEvent(nullptr, p1, msg, param1, param2));  // the deque is not used
  EXPECT_EQ(msg, 7);
  EXPECT_EQ(param1, -2);
  EXPECT_EQ(param2, 30);
  msg = 99;
  // Event="0" gives false and leaves every output as it was.
  EXPECT_FALSE(category.GetPackageEvent(d1, p2, msg, param1, param2));
  EXPECT_EQ(msg, 99);  // untouched
  EXPECT_EQ(category.GetPackageCount(category.FindDeque(2)), 0);

  EXPECT_EQ(PackageOf(100), "p1.7z");
  EXPECT_EQ(PackageOf(101), "p1.7z");
  EXPECT_EQ(PackageOf(200), "p2.7z");
  // 201 is in no bin.
  EXPECT_EQ(PackageOf(201), "none");

  // The data threads look resources up at the same time.
  std::vector<std::thread> readers;
  // Several threads look up concurrently with no writer running, as the data threads do between
  // Load and Uninit.
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([this] {
      for (int i = 0; i < 1000; ++i) {
        NetResPackageRef ref;
        EXPECT_TRUE(category.FindPackageOfResource(100 + i % 2, ref));
      }
    });
  }
  for (std::thread& reader : readers) reader.join();

  // Uninit clears the handle sets too, so the old d1 below is rejected rather than read.
  category.Uninit();
  EXPECT_EQ(category.GetDefinedDequeCount(), 0);
  EXPECT_EQ(category.GetDequeCount(), 0);
  EXPECT_EQ(category.FindDeque(1), nullptr);
  EXPECT_EQ(category.GetDefaultDeque(), nullptr);
  EXPECT_EQ(PackageOf(100), "none");
  EXPECT_EQ(category.GetPackageCount(d1), 0);  // no longer a handle of this category
  // The root is gone too: names resolve below "".
  EXPECT_FALSE(category.Load("category.xml"));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Error: Can't open resource category file. \\category.xml"}));
}

TEST_F(CategoryFiles, SetupText) {
  struct Case {
    const char* setup;  // the Setup elements
    std::vector<int> ids;
    int defaultId;
  };
  // A final item without ';' is dropped ("1;2;3" gives 1, 2), as are empty items. Leading spaces
  // and a sign are accepted, and "x" reads 0. Each Setup appends and the last ActId wins, so an
  // empty one resets the default to 0. 99999999999 clamps to 2147483647.
  const Case cases[] = {
      {"<Setup ActId=\"3\">1;2;3</Setup>", {1, 2}, 3},
      {"<Setup>1;;2;</Setup>", {1, 2}, 0},
      {"<Setup> 4 ;x;-1;+2;</Setup>", {4, 0, -1, 2}, 0},
      {"<Setup ActId=\"1\">1;</Setup><Setup ActId=\"\">3;</Setup>", {1, 3}, 0},
      {"<Setup ActId=\"2\"/>", {}, 2},
      {"<Setup>99999999999;</Setup>", {2147483647}, 0},
  };
  std::string deques;
  // A deque exists for every id the cases produce, including 0, -1 and INT_MAX, so no setup entry
  // resolves to null.
  for (int id : {-1, 0, 1, 2, 3, 4, 2147483647}) deques += "<Deque Id=\"" + std::to_string(id) + "\"/>";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    // Uninit also clears the root, so each case sets it again.
    category.Uninit();
    category.SetRoot(root.Path().c_str());
    ASSERT_TRUE(LoadCategory("<Root>" + deques + c.setup + "</Root>"));
    EXPECT_EQ(SetupIds(), c.ids);
    EXPECT_EQ(category.GetDequeId(category.GetDefaultDeque()), c.defaultId);
  }
}

TEST_F(CategoryFiles, PortAndServerMissingOrEmpty) {
  struct Case {
    const char* root;   // attributes of Root
    const char* deque;  // attributes of the Deque
    const char* server;
    int port;
  };
  // An empty Port on the deque reads 0 rather than inheriting 70. " 12abc" reads 12 because
  // leading space is skipped and parsing stops at the first non-digit. A negative port is kept.
  const Case cases[] = {
      {"Server=\"r\" Port=\"70\"", "", "r", 70},
      {"Server=\"r\" Port=\"70\"", "Port=\"\" Server=\"\"", "", 0},
      {"Server=\"r\" Port=\"70\"", "Port=\" 12abc\"", "r", 12},
      {"Port=\"\"", "", "", 0},
      {"", "Server=\"d\" Port=\"-5\"", "d", -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " | " + c.deque);
    category.Uninit();
    category.SetRoot(root.Path().c_str());
    ASSERT_TRUE(LoadCategory(std::string("<Root ") + c.root + "><Deque Id=\"1\" " + c.deque + "/></Root>"));
    const char* server = nullptr;
    int port = -1;
    ASSERT_TRUE(category.GetServerInfo(category.FindDeque(1), server, port));
    EXPECT_STREQ(server, c.server);
    EXPECT_EQ(port, c.port);
  }
}

TEST_F(CategoryFiles, RootFolderAndCategoryName) {
  struct Case {
    std::string root;
    const char* name;
    std::string loggedPath;
  };
  const std::string base = root.Path();
  // One trailing separator is dropped from the root and one leading separator from the name, then
  // one backslash joins them. Two backslashes on each side therefore give 1 + 1 + 1 = 3 between
  // base and the name.
  const Case cases[] = {
      {base + "\\", "missing.xml", base + "\\missing.xml"},
      {base + "/", "/missing.xml", base + "\\missing.xml"},
      {base + "\\\\", "\\\\missing.xml", base + "\\\\\\missing.xml"},  // one separator dropped each side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root + " " + c.name);
    log.Clear();
    category.SetRoot(c.root.c_str());
    EXPECT_FALSE(category.Load(c.name));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Error: Can't open resource category file. " + c.loggedPath}));
  }
  // A name that begins with a separator is read from the root all the same.
  category.SetRoot(base.c_str());
  root.Write("category.xml", "<Root><Deque Id=\"4\"/></Root>");
  EXPECT_TRUE(category.Load("/category.xml"));
  EXPECT_NE(category.FindDeque(4), nullptr);
}

TEST_F(CategoryFiles, FailuresAreLoggedAndWhatWasReadStays) {
  const std::string longName = std::string(300, 'a') + ".xml";
  struct Case {
    const char* label;
    std::string categoryXml;  // empty: no category file
    const char* name;
    bool loaded;
    std::vector<std::string> lines;  // "%" stands for root + "\\"
  };
  // A document without Root fails silently. A name past the 259-byte path limit is logged as an
  // open failure. Detail problems never fail Load, and a detail document without a Deque root logs
  // nothing.
  const Case cases[] = {
      {"no category file", "", "category.xml", false, {"Error: Can't open resource category file. %category.xml"}},
      {"malformed", "<Root><Deque></Root>", "category.xml", false,
       {"Error: Can't parse resource category file. %category.xml"}},
      {"no Root", "<Other/>", "category.xml", false, {}},
      {"too long a name", "<Root/>", longName.c_str(), false,
       {"Error: Can't open resource category file. %" + longName}},
      {"missing detail", "<Root><Deque Id=\"1\" Ref=\"none.xml\"/></Root>", "category.xml", true,
       {"Error: Can't open resource detail file. %none.xml"}},
      {"malformed detail", "<Root><Deque Id=\"1\" Ref=\"bad.xml\"/></Root>", "category.xml", true,
       {"Error: Can't parse resource detail file. %bad.xml"}},
      {"detail without Deque", "<Root><Deque Id=\"1\" Ref=\"other.xml\"/></Root>", "category.xml", true, {}},
      {"too long a detail path", "<Root><Deque Id=\"1\" Ref=\"" + longName + "\"/></Root>", "category.xml", true,
       {"Error: Can't open resource detail file. %" + longName}},
  };
  root.Write("bad.xml", "<Deque><Pack></Deque>");
  root.Write("other.xml", "<Packs><Pack URL=\"x\"/></Packs>");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log.Clear();
    category.Uninit();
    category.SetRoot(root.Path().c_str());
    // The first case must run before any category.xml is written, since empty text writes no file.
    if (!c.categoryXml.empty()) root.Write("category.xml", c.categoryXml);
    EXPECT_EQ(category.Load(c.name), c.loaded);
    std::vector<std::string> expected;
    // Each "%" becomes the root plus one backslash.
    for (std::string line : c.lines) expected.push_back(line.replace(line.find('%'), 1, Path("")));
    EXPECT_EQ(log.Lines(), expected);
    if (c.loaded) {
      // In every loaded case deque 1 exists but gained no packages.
      EXPECT_EQ(category.GetPackageCount(category.FindDeque(1)), 0);
    }
  }
}

// A category or detail file nested far deeper than any real one (a package
// can plant one in the root) fails as a broken file, with its log line,
// instead of overflowing the stack in the XML parser; 100 levels read.
TEST_F(CategoryFiles, DeeplyNestedFilesFailAsBrokenFiles) {
  const std::string head = "<Root Server=\"s\" Port=\"1\"><Setup>1;</Setup><Deque Id=\"1\" Ref=\"";
  // 100 levels still read; 5000 and 100000 must fail as parse errors.
  for (const size_t levels : {size_t{100}, size_t{5000}, size_t{100000}}) {
    SCOPED_TRACE(levels);
    std::string nested;
    for (size_t i = 0; i < levels; ++i) nested += "<n>";
    for (size_t i = 0; i < levels; ++i) nested += "</n>";
    const bool reads = levels <= 100;
    root.Write("deep_detail.xml", "<Deque><Pack URL=\"p.7z\"/>" + nested + "</Deque>");
    root.Write("plain_detail.xml", "<Deque><Pack URL=\"q.7z\"/></Deque>");

    log.Clear();
    category.Uninit();
    category.SetRoot(root.Path().c_str());
    // A too-deep detail file only costs its deque's packages; the category still loads.
    ASSERT_TRUE(LoadCategory(head + "deep_detail.xml\"/></Root>"));
    EXPECT_EQ(category.GetPackageCount(category.GetDeque(0)), reads ? 1 : 0);
    EXPECT_EQ(log.Lines(), reads ? std::vector<std::string>{}
                                 : std::vector<std::string>{"Error: Can't parse resource detail file. " +
                                                            Path("deep_detail.xml")});

    log.Clear();
    category.Uninit();
    category.SetRoot(root.Path().c_str());
    // A too-deep category file fails Load itself and leaves no deques.
    EXPECT_EQ(LoadCategory(head + "plain_detail.xml\"/>" + nested + "</Root>"), reads);
    EXPECT_EQ(category.GetDequeCount(), reads ? 1 : 0);
    EXPECT_EQ(log.Lines(), reads ? std::vector<std::string>{}
                                 : std::vector<std::string>{"Error: Can't parse resource category file. " +
                                                            Path("category.xml")});
  }
}

TEST_F(CategoryFiles, HashBins) {
  root.Write("d.xml",
             "<Deque><Pack URL=\"short\" Bin=\"short.bin\"/><Pack URL=\"huge\" Bin=\"huge.bin\"/>"
             "<Pack URL=\"stub\" Bin=\"stub.bin\"/><Pack URL=\"missing\" Bin=\"missing.bin\"/>"
             "<Pack URL=\"empty-bin\" Bin=\"\"/><Pack URL=\"later\" Bin=\"later.bin\"/>"
             "<Pack URL=\"block\" Bin=\"block.bin\"/></Deque>");
  // It declares 3 ids but holds 2; it is logged as destroyed, yet ids 1 and 2 stay mapped.
  root.Write("short.bin", HashBin(3, {1, 2}));
  root.Write("huge.bin", HashBin(0xFFFFFFFFu, {3, 4}));  // nothing may be sized from the count
  // Two bytes fall short of even the count, so nothing is mapped.
  root.Write("stub.bin", "\x01\x00");
  root.Write("later.bin", HashBin(1, {2}));  // id 2 again: the package read last wins
  std::vector<uint32_t> many;
  // 2051 ids span three blocks of kHashBinIdBlock (1024 + 1024 + 3), so the last id comes from a
  // partial third read.
  for (uint32_t id = 1000; id < 1000 + 2 * kHashBinIdBlock + 3; ++id) many.push_back(id);
  root.Write("block.bin", HashBin(static_cast<uint32_t>(many.size()), many));
  ASSERT_TRUE(LoadCategory("<Root><Deque Id=\"1\" Ref=\"d.xml\"/></Root>"));
  // Log lines follow the Pack order; the empty Bin logs nothing and reads nothing.
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Error: Hash bin file had been destroyed. " + Path("short.bin"),
                                                   "Error: Hash bin file had been destroyed. " + Path("huge.bin"),
                                                   "Error: Hash bin file had been destroyed. " + Path("stub.bin"),
                                                   "Error: Can't open hash bin file. " + Path("missing.bin")}));
  EXPECT_EQ(PackageOf(1), "short");
  EXPECT_EQ(PackageOf(2), "later");
  EXPECT_EQ(PackageOf(3), "huge");
  EXPECT_EQ(PackageOf(4), "huge");
  EXPECT_EQ(PackageOf(1000), "block");
  EXPECT_EQ(PackageOf(1000 + 2 * kHashBinIdBlock + 2), "block");
  // All seven packages stay, whatever became of their bins.
  EXPECT_EQ(category.GetPackageCount(category.FindDeque(1)), 7);
}

// Names from the files stay inside the root and name no device: opening
// "<root>\COM1" did not return within 15 s under wine.
TEST_F(CategoryFiles, RefAndBinMustBeSafeRelativePaths) {
  // Both files outside the root are valid, so a name that escaped the root would map id 77 or give
  // deque 1 a package.
  root.WriteOutside("outside.xml", "<Deque><Pack URL=\"outside\"/></Deque>");
  root.WriteOutside("outside.bin", HashBin(1, {77}));
  const char* unsafe[] = {"..\\outside.xml", "/../outside.xml", "sub\\..\\..\\outside.xml", "NUL", "nul.xml",
                          "COM1", "a:b.xml"};
  for (const char* name : unsafe) {
    SCOPED_TRACE(name);
    log.Clear();
    category.Uninit();
    category.SetRoot(root.Path().c_str());
    std::string bin = name;
    // Only ".xml" names get a ".bin" twin, so "NUL" and "COM1" serve as Bin names unchanged.
    if (bin.size() > 4 && bin.compare(bin.size() - 4, 4, ".xml") == 0) bin.replace(bin.size() - 4, 4, ".bin");
    root.Write("d.xml", "<Deque><Pack URL=\"inside\" Bin=\"" + bin + "\"/></Deque>");
    // Deque 2's detail carries the Pack whose Bin is the unsafe name.
    ASSERT_TRUE(LoadCategory(std::string("<Root><Deque Id=\"1\" Ref=\"") + name + "\"/><Deque Id=\"2\" Ref=\"d.xml\"/></Root>"));
    // A refused name is logged as an open failure with its path as written, less one leading "/".
    const std::string binPath = root.Path() + "\\" + (bin[0] == '/' ? bin.substr(1) : bin);
    const std::string refPath = root.Path() + "\\" + (name[0] == '/' ? name + 1 : name);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Error: Can't open resource detail file. " + refPath,
                                                     "Error: Can't open hash bin file. " + binPath}));
    EXPECT_EQ(category.GetPackageCount(category.FindDeque(1)), 0);
    EXPECT_EQ(PackageOf(77), "none");
  }
}

// A later deque of the same id takes its place in the map; the earlier one
// still owns the packages the resource map names.
TEST_F(CategoryFiles, AReplacedDequeStaysUntilUninit) {
  root.Write("a.xml", "<Deque><Pack URL=\"pa\" Bin=\"a.bin\"/></Deque>");
  root.Write("b.xml", "<Deque><Pack URL=\"pb\" Bin=\"b.bin\"/></Deque>");
  root.Write("a.bin", HashBin(2, {10, 11}));
  root.Write("b.bin", HashBin(2, {11, 12}));
  // Both deques have id 1; the second replaces the first in the map, so "1;" resolves to "new".
  ASSERT_TRUE(LoadCategory("<Root><Deque Id=\"1\" Alias=\"old\" Ref=\"a.xml\"/><Deque Id=\"1\" Alias=\"new\" "
                           "Ref=\"b.xml\"/><Setup>1;</Setup></Root>"));
  EXPECT_EQ(category.GetDefinedDequeCount(), 1);
  EXPECT_STREQ(category.GetDequeAlias(category.FindDeque(1)), "new");
  EXPECT_EQ(category.GetDeque(0), category.FindDeque(1));
  NetResPackageRef old;
  ASSERT_TRUE(category.FindPackageOfResource(10, old));
  // The resource map still hands out the replaced deque, which stays a valid handle with its own
  // alias, id and package.
  EXPECT_NE(old.deque, category.FindDeque(1));
  EXPECT_STREQ(category.GetPackageName(old.package), "pa");
  EXPECT_STREQ(category.GetDequeAlias(old.deque), "old");
  EXPECT_EQ(category.GetDequeId(old.deque), 1);
  EXPECT_EQ(category.GetPackageCount(old.deque), 1);
  EXPECT_EQ(category.GetPackage(old.deque, 0), old.package);
  // Id 11 is in both bins; b.bin is read later and wins.
  EXPECT_EQ(PackageOf(11), "pb");
  EXPECT_EQ(PackageOf(12), "pb");
}

TEST_F(CategoryFiles, NullAndForeignHandles) {
  root.Write("d.xml", "<Deque><Pack URL=\"p\" Event=\"1\"/></Deque>");
  ASSERT_TRUE(LoadCategory("<Root Server=\"s\" Port=\"1\"><Deque Id=\"1\" Ref=\"d.xml\"/></Root>"));
  int local = 0;
  // A second category whose handle sets never held this category's handles.
  Q7ResourceCategoryImpl other(&log);  // handles of another category are foreign here too
  // Null and an address this category never handed out must both be rejected without touching any
  // output.
  for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(&local)}) {
    SCOPED_TRACE(handle ? "foreign" : "null");
    const char* server = "untouched";
    int port = -7, msg = -7, param1 = -7, param2 = -7;
    EXPECT_FALSE(category.GetServerInfo(handle, server, port));
    EXPECT_STREQ(server, "untouched");
    EXPECT_EQ(port, -7);
    EXPECT_EQ(category.GetDequeAlias(handle), nullptr);
    EXPECT_EQ(category.GetPackageCount(handle), 0);
    EXPECT_EQ(category.GetPackage(handle, 0), nullptr);
    EXPECT_EQ(category.GetPackageName(handle), nullptr);
    EXPECT_EQ(category.GetPackageAlias(handle), nullptr);
    EXPECT_EQ(category.GetPackageDeque(handle), nullptr);
    EXPECT_FALSE(category.GetPackageEvent(handle, handle, msg, param1, param2));
    EXPECT_EQ(msg, -7);
    EXPECT_EQ(category.GetDequeId(handle), 0);
    EXPECT_EQ(other.GetPackageCount(category.FindDeque(1)), 0);
  }
  // A deque handle is not a package handle, nor the other way round.
  NetResDeque deque = category.FindDeque(1);
  NetResPackage package = category.GetPackage(deque, 0);
  // Deques and packages sit in separate handle sets, so either kind is refused where the other is
  // expected.
  EXPECT_EQ(category.GetPackageName(deque), nullptr);
  EXPECT_EQ(category.GetPackageCount(package), 0);
  // A null category name fails Load.
  EXPECT_FALSE(category.Load(nullptr));
}

}  // namespace
