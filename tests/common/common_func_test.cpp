// Module folder, Base64 front end and number texts.
#include "Common/CommonFunc.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <locale>
#include <string>

#include "../comma_locale.h"

namespace {

TEST(ModuleFolder, HostProgramAndDottedFolders) {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    std::string path(exe, static_cast<size_t>(n));
    EXPECT_EQ(path, GetModulePath(nullptr));
    EXPECT_EQ(path.substr(0, path.rfind('/') + 1), GetModuleFolder(nullptr));
    // An address inside this program names the same module.
    EXPECT_EQ(path, GetModulePath(reinterpret_cast<const void*>(&GetModuleFolder)));

    // A library without an extension in a dotted folder keeps the whole folder.
    char tmpl[] = "/tmp/vemo.common.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    std::string dir = std::string(tmpl) + "/a.b";
    ASSERT_EQ(0, mkdir(dir.c_str(), 0700));
    std::string lib = dir + "/libplain";
    std::string cmd = "printf 'int vemo_probe(void){return 7;}' | cc -x c -shared -fPIC -o " + lib + " -";
    ASSERT_EQ(0, std::system(cmd.c_str()));
    void* h = dlopen(lib.c_str(), RTLD_NOW);
    ASSERT_NE(nullptr, h);
    void* sym = dlsym(h, "vemo_probe");
    ASSERT_NE(nullptr, sym);
    EXPECT_EQ(lib, GetModulePath(sym));
    EXPECT_EQ(dir + "/", GetModuleFolder(sym));
    dlclose(h);
    std::system(("rm -rf " + std::string(tmpl)).c_str());
}

TEST(Base64Front, GroupsLineBreaksAndFallback) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"", ""},
        {"YWJj", "abc"},
        {"YWJj\r\nZGVm\r\nZ2hp\r\nams=", "abcdefghijk"},
        {"YWJjZGVm", "abcdef"},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"\r\n\r\n", ""},
        // A group and a half: the whole text goes through the strict decoder.
        {"YWJjZg", "abcf"},
        // A space inside a group counts as 'A' (value 0).
        {"Y Jj", std::string("\x60\x02\x63", 3)},
        // A byte above 0x7f sends everything to the strict decoder, which stops there.
        {"YWJj\xc3\xa9xx", "abc"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.out, Base64Decode(c.in)) << c.in;
}

TEST(NumberText, ReadsAndWritesInThreeBases) {
    EXPECT_EQ(123, TextToNumber("123abc", -1, 10));
    EXPECT_EQ(-1, TextToNumber("abc", -1, 10));
    EXPECT_EQ(31, TextToNumber("1f", -1, 16));
    EXPECT_EQ(8, TextToNumber("  10", -1, 8));
    EXPECT_EQ(-1, TextToNumber("101", -1, 2));
    EXPECT_EQ(-1, TextToNumber("99999999999", -1, 10));
    EXPECT_FLOAT_EQ(2.5f, TextToFloat("2.5mm", 0.f, 10));
    EXPECT_FLOAT_EQ(9.f, TextToFloat("x", 9.f, 10));
    EXPECT_FLOAT_EQ(9.f, TextToFloat("1", 9.f, 3));
    EXPECT_EQ("0000001f", NumberToText(int32_t{31}, 0, 16));
    EXPECT_EQ("007", NumberToText(int32_t{7}, 3, 10));
    EXPECT_EQ("7", NumberToText(int32_t{7}, 0, 10));
    EXPECT_EQ("000000000010", NumberToText(uint32_t{8}, 0, 8));
    EXPECT_EQ("4294967295", NumberToText(uint32_t{4294967295u}, 0, 10));
    EXPECT_EQ("ffffffff", NumberToText(uint32_t{4294967295u}, 0, 16));
    EXPECT_EQ("", NumberToText(int32_t{7}, 0, 2));
}

// A host may make a comma-decimal locale the global one (C and C++): the texts stay the same,
// with no digit grouping.
TEST(NumberText, SameUnderACommaDecimalLocale) {
    const std::string name = vtest::comma_locale();
    if (name.empty()) GTEST_SKIP() << "no de_DE.UTF-8 locale here and localedef cannot make one";
    const std::locale before = std::locale::global(std::locale(name));
    std::setlocale(LC_ALL, name.c_str());
    EXPECT_FLOAT_EQ(2.5f, TextToFloat("2.5mm", 0.f, 10));
    EXPECT_EQ(1234567, TextToNumber("1234567", -1, 10));
    EXPECT_EQ("4294967295", NumberToText(uint32_t{4294967295u}, 0, 10));
    EXPECT_EQ("0001234567", NumberToText(int32_t{1234567}, 10, 10));
    std::setlocale(LC_ALL, "C");
    std::locale::global(before);
}

}  // namespace
