// The language tables as play holds them after parsing: the texts below are
// the product's texts, checked character for character for every language.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "startup/language_tables.h"
#include "startup/play_state.h"
#include "startup/xml_texts.h"

#include <set>
#include <vector>

namespace {

// One expected table: the index given to LoadLanguageTable, a name for the failure trace, and
// exactly kLanguageTextCount texts whose positions match LanguageTextKey values.
struct LanguageCase {
  int index;
  const char* language;
  const char* texts[kLanguageTextCount];  // UTF-8, in key order
};

// The texts are UTF-8 literals and are widened with CP_UTF8 before the comparison; the English
// download line already has single spaces, since that is how it reads after parsing.
const LanguageCase kLanguages[] = {
    {0, "English", {
        u8"Ardencrest",
        u8"Resources will be ready soon...",
        u8"Downloaded:%d%% (%.2fM/%.2fM) Download Speed:%.2fK/S",
        u8"Verifying client",
        u8"Preparing Resources: %d%%",
        u8"Downloading dat file failed. Retry it?",
        u8"Download package failed, Retry it?",
        u8"Starting client...",
        u8"Starting download...",
        u8"Cancel",
        u8"Confirm",
        u8"Update: Your current client needs to be updated. Click `Confirm` to close the client and install the new version now.",
        u8"Please choose a language",
    }},
    {1, "Arabic", {
        u8"أردنكرست",
        u8"سيتم إعداد الموارد قريبا...",
        u8"ما تم تحميله: %d%% (%.2fم/%.2fم) سرعة التحميل: %.2fك/ث",
        u8"جاري التحقق من العميل",
        u8"جاري إعداد الموارد: %d%%",
        u8"تعذر تحميل ملف dat. هل تود إعادة المحاولة؟",
        u8"تعذر تحميل الرزمة. هل تود إعادة المحاولة؟",
        u8"بدء العميل...",
        u8"بدء التحميل...",
        u8"إلغاء",
        u8"تأكيد",
        u8"تحديث: عميلك الحالى يحتاج للتحديث. انقر على `تأكيد` لغلق العميل وتثبيت النسخة الحديثة الآن.",
        u8"من فضلك أختر لغة",
    }},
    {2, "TraditionalChinese", {
        u8"青石港",
        u8"加載資源中...",
        u8"下載大小%d%% (%.2fM/%.2fM) 下載速度:%.2fK/S",
        u8"校驗中",
        u8"準備加載資源: %d%%",
        u8"下載dat文件失敗，是否重試?",
        u8"下載更新包失敗，是否重試?",
        u8"啟動客戶端...",
        u8"開始下載...",
        u8"取消",
        u8"確認",
        u8"當前客戶端需要更新，點擊‘確認’關閉客戶端更新到最新版本。",
        u8"請選擇語言",
    }},
    {3, "SimplifiedChinese", {
        u8"青石港",
        u8"加载资源中...",
        u8"下载大小%d%% (%.2fM/%.2fM) 下载速度:%.2fK/S",
        u8"校验中",
        u8"准备加载资源: %d%%",
        u8"下载dat文件失败，是否重试?",
        u8"下载更新包失败，是否重试?",
        u8"启动客户端...",
        u8"开始下载...",
        u8"取消",
        u8"确认",
        u8"当前客户端需要更新，点击‘确认’关闭客户端更新到最新版本。",
        u8"请选择语言",
    }},
};

// LanguageTexts is shared and guarded by LanguageTextLock, so every test starts and ends with
// empty texts and cannot pass on a table loaded by an earlier test.
class LanguageTablesTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    std::lock_guard<std::mutex> hold(LanguageTextLock());
    // Writing L'\0' into the first character makes each text an empty C string without touching
    // the rest of the buffer.
    for (auto& text : LanguageTexts) text[0] = L'\0';
  }
};

TEST_F(LanguageTablesTest, EveryLanguageParsesToItsTexts) {
  for (const LanguageCase& c : kLanguages) {
    SCOPED_TRACE(c.language);
    // LoadLanguageTable returns 1 on success; each language loads over the previous one in the
    // same shared texts.
    ASSERT_EQ(1, LoadLanguageTable(c.index));
    for (int key = 0; key < kLanguageTextCount; ++key) {
      // The key index is cast to LanguageTextKey, so the order in LanguageCase must match the
      // enum; on failure the key's name is printed.
      EXPECT_EQ(base::NarrowToWide(c.texts[key], CP_UTF8), ReadLanguageText(static_cast<LanguageTextKey>(key)))
          << kLanguageTextKeyNames[key];
    }
  }
}

TEST_F(LanguageTablesTest, IndexPicksTheTableAndOthersGiveEnglish) {
  // Index 0 gives 1359, 1 gives 1362, 2 gives 1361 and 3 gives 1360; -1, 4 and 99 fall outside 0
  // to 3 and get English's 1359.
  const std::pair<int, int> cases[] = {{0, 1359}, {1, 1362}, {2, 1361}, {3, 1360}, {-1, 1359}, {4, 1359}, {99, 1359}};
  for (const auto& c : cases) EXPECT_EQ(c.second, LanguageTableResource(c.first)) << c.first;
  // Loading with -1 succeeds and yields the English prompt, so an out-of-range index is not an
  // error.
  ASSERT_EQ(1, LoadLanguageTable(-1));
  EXPECT_EQ(base::NarrowToWide(kLanguages[0].texts[kTextSelect], CP_UTF8), ReadLanguageText(kTextSelect));
  // Traditional characters for 2, simplified for 3.
  ASSERT_EQ(1, LoadLanguageTable(2));
  // Both Chinese tables share this key, and the two checks tell them apart by their different
  // characters.
  EXPECT_EQ(base::NarrowToWide(u8"開始下載...", CP_UTF8), ReadLanguageText(kTextStartDownload));
  ASSERT_EQ(1, LoadLanguageTable(3));
  EXPECT_EQ(base::NarrowToWide(u8"开始下载...", CP_UTF8), ReadLanguageText(kTextStartDownload));
}

// The resource keeps the layout's blanks; the condensing parser drops them.
TEST_F(LanguageTablesTest, EnglishDownloadKbIsCondensed) {
  // The buffer is zero-filled so the string built from it ends inside the buffer.
  char buffer[kXmlTableBufferBytes] = {};
  ASSERT_TRUE(LoadXmlResource(1359, buffer, sizeof buffer));
  const std::string raw(buffer);
  EXPECT_EQ(0, raw.compare(0, 3, "\xEF\xBB\xBF"));  // byte-order mark
  // The raw line has three blanks before "Download Speed" and a blank before CRLF; after parsing,
  // the three become one and the trailing blank and line break are gone.
  EXPECT_NE(std::string::npos, raw.find("(%.2fM/%.2fM)   Download Speed:%.2fK/S \r\n"));
  ASSERT_EQ(1, LoadLanguageTable(0));
  const std::wstring text = ReadLanguageText(kTextDownloadKb);
  EXPECT_EQ(L"Downloaded:%d%% (%.2fM/%.2fM) Download Speed:%.2fK/S", text);
}

TEST_F(LanguageTablesTest, ResourcesAreSmallEnoughAndMissingOnesFail) {
  // Every resource from 1359 to 1363 fits in kXmlTableBufferBytes.
  for (int id = 1359; id <= 1363; ++id) {
    char buffer[kXmlTableBufferBytes];
    EXPECT_TRUE(LoadXmlResource(id, buffer, sizeof buffer)) << id;
  }
  char small[64];
  EXPECT_FALSE(LoadXmlResource(1359, small, sizeof small));  // never overflows the caller's buffer
  char buffer[kXmlTableBufferBytes];
  // 1358 is not a resource, so the load fails.
  EXPECT_FALSE(LoadXmlResource(1358, buffer, sizeof buffer));
}

TEST_F(LanguageTablesTest, NamesTableAndPackageCodes) {
  // The set and the names array are shared, so they are emptied first; otherwise values from
  // another test could satisfy the checks.
  LanguagePackageCodes.clear();
  for (auto& name : LanguageNames) name[0] = L'\0';
  LoadLanguageNames();
  // Only ar and en come out as package codes, even though four names are read.
  EXPECT_EQ((std::set<std::wstring>{L"ar", L"en"}), LanguagePackageCodes);
  EXPECT_EQ(base::NarrowToWide(u8"العربية", CP_UTF8), std::wstring(LanguageNames[kNameArabic]));
  EXPECT_EQ(L"English", std::wstring(LanguageNames[kNameEnglish]));
  EXPECT_EQ(base::NarrowToWide(u8"中文", CP_UTF8), std::wstring(LanguageNames[kNameChinese]));
  EXPECT_EQ(base::NarrowToWide(u8"中文繁体", CP_UTF8), std::wstring(LanguageNames[kNameChineseTraditional]));
}

// Runs of blanks, tabs and line breaks inside an element become a single space and are trimmed at
// both ends, so "\r\n  x \t y\r\n" gives "x y" and <b/> gives an empty text; a missing key, an
// unclosed element or an empty document makes the call fail.
TEST(XmlTexts, MissingKeyOrBrokenDocumentIsRefused) {
  std::vector<std::string> texts;
  EXPECT_TRUE(ReadRootChildTexts("<config><a>\r\n  x \t y\r\n</a><b/></config>", {"a", "b"}, &texts));
  EXPECT_EQ((std::vector<std::string>{"x y", ""}), texts);
  EXPECT_FALSE(ReadRootChildTexts("<config><a>x</a></config>", {"a", "b"}, &texts));
  EXPECT_FALSE(ReadRootChildTexts("<config><a>x</config>", {"a"}, &texts));
  EXPECT_FALSE(ReadRootChildTexts("", {"a"}, &texts));
}

}  // namespace
