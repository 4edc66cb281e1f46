// The reporter: names in messages shown as they are when every byte shows as itself, and quoted
// with C escapes otherwise, so that a crafted file or member name can neither act on a terminal
// nor fake a line of its own.
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Report, NamesAreQuotedOnlyWhenAByteDoesNotShowAsItself) {
  struct Row {
    std::string name;
    std::string shown;
  };
  const Row rows[] = {
      {"in/REC.zip/CHAN1.V2", "in/REC.zip/CHAN1.V2"},
      {"with blank and 'quote' and \\", "with blank and 'quote' and \\"},  // nothing to escape
      {"", ""},
      {"Größe/Ärger.V2", "Größe/Ärger.V2"},  // well-formed UTF-8 shows as itself
      {"ok\nline.V2", "'ok\\nline.V2'"},
      {"fake\r\ncdmg2csv: converted 9 of 9 files; 0 refused",
       "'fake\\r\\ncdmg2csv: converted 9 of 9 files; 0 refused'"},
      {"\x1b[2Jclear", "'\\033[2Jclear'"},
      {"tab\there", "'tab\\there'"},
      {"bell\a\b\f\v", "'bell\\a\\b\\f\\v'"},
      {"del\x7f", "'del\\177'"},
      {std::string("nul\0x", 5), "'nul\\000x'"},
      {"it's\n", "'it\\'s\\n'"},  // once quoted, quote and backslash are escaped too
      {"back\\slash\n", "'back\\\\slash\\n'"},
      {"\xc2\x9b"
       "31m",
       "'\\302\\23331m'"},                           // a C1 control (CSI) escaped like ESC
      {"latin1 \xe9t\xe9", "'latin1 \\351t\\351'"},  // malformed UTF-8
      {"\xc0\xaf", "'\\300\\257'"},                  // an overlong '/'
      {"\xed\xa0\x80", "'\\355\\240\\200'"},         // a surrogate
      {"cut \xe2\x82", "'cut \\342\\202'"},          // a sequence cut short
      {"\xf0\x9f\x8c\x8a wave", "\xf0\x9f\x8c\x8a wave"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    EXPECT_EQ(report::quote(row.name), row.shown);
  }
}

TEST(Report, ControlCharactersAndMessageLines) {
  EXPECT_FALSE(report::has_control_character("Größe/CHAN1.V2"));
  EXPECT_FALSE(report::has_control_character(""));
  EXPECT_TRUE(report::has_control_character("a\nb"));
  EXPECT_TRUE(report::has_control_character("\x1b"));
  EXPECT_TRUE(report::has_control_character("\x7f"));
  EXPECT_TRUE(report::has_control_character(std::string("\0", 1)));
  EXPECT_TRUE(report::has_control_character("a\xc2\x9b"));  // a C1 control in UTF-8
  EXPECT_FALSE(report::has_control_character("\xc2\xa0"));  // a no-break space

  EXPECT_EQ(report::line("a.V2: damaged"), "cdmg2csv: a.V2: damaged\n");
  EXPECT_EQ(report::about("x\ny.V2", "No such file or directory"),
            "'x\\ny.V2': No such file or directory");
}

}  // namespace
