// velk crypt as a user runs it: DES known answers and round trips through the
// tool, the key from a file or the environment, and every way a key or data
// can be wrong. The key never shows in any output.
#include "cli_table.h"
#include "running_tool.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace velk::test::cli;

namespace {

// The classic DES example: this key enciphers 0123456789ABCDEF to 85E813540F0AB405.
const std::string kKey = "133457799BBCDFF1";
const std::string kKeyEnv = "VELK_DES_KEY=" + kKey;
const std::string kPlain = "0123456789ABCDEF";
const std::string kCipher = "85E813540F0AB405";

void KeyFiles(const std::string& dir) {
    WriteFile(dir + "/key", "13 34 57 79 9B BC DF F1\n");
    WriteFile(dir + "/short", "133457799BBCDF\n");
    WriteFile(dir + "/words", "not-a-key-at-all\n");
}

std::vector<Case> Cases() {
    return {
        {"KnownAnswerOfWholeBlocks",
         {{{"crypt", "enc", "--blocks", "--hex", kPlain},
           0,
           "^" + kCipher + "\n$",
           "^$",
           false,
           {kKeyEnv}},
          {{"crypt", "dec", "--blocks", "--hex", kCipher},
           0,
           "^" + kPlain + "\n$",
           "^$",
           false,
           {kKeyEnv}},
          {{"--json", "crypt", "enc", "--blocks", "--hex", kPlain + kPlain},
           0,
           "^\\{\"result\":0,\"bytes\":16,\"data\":\"" + kCipher + kCipher + "\"\\}\n$",
           "^$",
           false,
           {kKeyEnv}}}},
        // Padded: whole blocks gain a block of padding; dec takes it off again.
        {"PaddedRoundTrip",
         {{{"crypt", "enc", "--hex", kPlain},
           0,
           "^" + kCipher + "[0-9A-F]{16}\n$",
           "^$",
           false,
           {kKeyEnv}},
          {{"crypt", "enc", "--hex", "48656C6C6F"}, 0, "^[0-9A-F]{16}\n$", "^$", false, {kKeyEnv}},
          {{"crypt", "dec", "--hex", kCipher + "DF36DEE727FED06B"},
           0,
           "^" + kPlain + "\n$",
           "^$",
           false,
           {kKeyEnv}}}},
        {"KeyFromAFileBeforeTheEnvironment",
         {{{"crypt", "enc", "--blocks", "--key-file", "{dir}/key", "--hex", kPlain},
           0,
           "^" + kCipher + "\n$",
           "^$",
           false,
           {"VELK_DES_KEY=0000000000000000"}}},
         nullptr,
         nullptr,
         false,
         KeyFiles},
        {"WrongKeyFindsNoSoundPadding",
         {{{"crypt", "dec", "--hex", kCipher + "DF36DEE727FED06B"},
           2,
           "^$",
           "^velk: crypt dec: the padding is not sound \\(a wrong key, or data not enciphered "
           "padded\\) \\(result 2\\)\n$",
           false,
           {"VELK_DES_KEY=0E329232EA6D0D73"}}}},
        {"KeyProblems",
         {{{"crypt", "enc", "--hex", "00"},
           72,
           "^$",
           "^velk: no key: give --key-file FILE or set VELK_DES_KEY"},
          {{"crypt", "enc", "--hex", "00"},
           72,
           "^$",
           "^velk: VELK_DES_KEY: not a DES key \\(8 bytes in hex, 16 digits\\)\n",
           false,
           {"VELK_DES_KEY=1334577"}},
          {{"crypt", "enc", "--key-file", "{dir}/none", "--hex", "00"},
           72,
           "^$",
           "^velk: --key-file .*/none: No such file or directory\n"},
          {{"crypt", "enc", "--key-file", "{dir}/short", "--hex", "00"},
           72,
           "^$",
           "^velk: --key-file .*/short: not a DES key \\(8 bytes in hex, 16 digits\\)\n"},
          {{"--json", "crypt", "enc", "--key-file", "{dir}/words", "--hex", "00"},
           72,
           "^\\{\"result\":72,\"error\":\"--key-file .*/words: not a DES key",
           "not a DES key"}},
         nullptr,
         nullptr,
         false,
         KeyFiles},
        {"DataProblems",
         {{{"crypt", "enc", "--blocks", "--hex", "0011223344"},
           72,
           "^$",
           "^velk: 5 bytes: not a whole number of 8-byte blocks\n",
           false,
           {kKeyEnv}},
          {{"crypt", "dec", "--hex", "001122334455667788"},
           72,
           "^$",
           "9 bytes: not a whole number",
           false,
           {kKeyEnv}},
          {{"crypt", "enc", "--hex", "0G"}, 72, "^$", "--hex takes bytes in hex", false, {kKeyEnv}},
          {{"crypt", "enc"}, 72, "^$", "^velk: no data\n", false, {kKeyEnv}},
          {{"--json", "crypt", "enc", "--raw", "--hex", "00"},
           72,
           "^\\{\"result\":72,\"error\":\"--raw writes bytes, --json one object: not both\"\\}\n$",
           "not both",
           false,
           {kKeyEnv}}}},
        {"Help", {{{"crypt", "--help"}, 0, "^usage: velk crypt enc[|]dec .*VELK_DES_KEY"}}},
        // The padding check cannot catch every wrong key: the help says how often it
        // does and what to use instead, rather than promising an error.
        {"HelpTellsWhatThePaddingCheckCatches",
         {{{"crypt", "--help"},
           0,
           "254 times in 255: about one wrong key in 255 passes.*a MAC or a known checksum.*"
           "inside the plaintext"}}},
        {"UsageErrors",
         {{{"crypt"}, 72, "^$", "^velk: say enc or dec\nvelk: see 'velk crypt --help'\n$"},
          {{"crypt", "scramble", "--hex", "00"}, 72, "^$", "say enc or dec"},
          {{"crypt", "enc", "--hex", "00", "--bogus"}, 72, "^$", "unknown option --bogus"}}},
    };
}

VELK_CLI_TABLE(VelkCrypt, Cases());

// Raw bytes in and out through standard input and output, every byte value.
TEST(VelkCryptRaw, StandardInputRoundTripsRawBytes) {
    std::string plain;
    for (int i = 0; i < 1000; ++i)
        plain += static_cast<char>(i * 7);
    RunningTool enc({"crypt", "enc", "--raw"}, {kKeyEnv});
    ASSERT_TRUE(enc.Started()) << enc.Err();
    ASSERT_TRUE(enc.Write(plain));
    EXPECT_EQ(enc.Wait(), 0) << enc.Err();
    ASSERT_EQ(enc.Out().size(), 1008u); // 125 blocks and one of padding
    EXPECT_NE(enc.Out().substr(0, 1000), plain);

    RunningTool dec({"crypt", "dec", "--raw"}, {kKeyEnv});
    ASSERT_TRUE(dec.Started()) << dec.Err();
    ASSERT_TRUE(dec.Write(enc.Out()));
    EXPECT_EQ(dec.Wait(), 0) << dec.Err();
    EXPECT_EQ(dec.Out(), plain);
}

// The key stays out of every output, also when it is the thing that is wrong
// or when it is given on the command line by mistake.
TEST(VelkCryptRaw, KeyNeverShows) {
    const std::string oddKey = "ABCDEF0123456789AB"; // 9 bytes: not a key
    struct Run {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
    } runs[] = {
        {{"crypt", "enc", "--hex", kPlain}, {"VELK_DES_KEY=" + oddKey}, 72},
        {{"crypt", "enc", "--key", kKey, "--hex", kPlain}, {}, 72},
        {{"--json", "crypt", "enc", "--key=" + kKey, "--hex", kPlain}, {}, 72},
        {{"--json", "crypt", "enc", "--hex", kPlain}, {kKeyEnv}, 0},
        {{"crypt", "dec", "--hex", kPlain}, {kKeyEnv}, 2}, // unsound padding
    };
    for (const Run& r : runs) {
        RunningTool tool(r.args, r.env);
        ASSERT_TRUE(tool.Started()) << tool.Err();
        EXPECT_EQ(tool.Wait(), r.status) << tool.Err();
        for (const std::string& secret : {kKey, oddKey, std::string("13 34 57")}) {
            EXPECT_EQ(tool.Out().find(secret), std::string::npos) << tool.Out();
            EXPECT_EQ(tool.Err().find(secret), std::string::npos) << tool.Err();
        }
        bool keyArgument = false;
        for (const auto& a : r.args)
            keyArgument = keyArgument || a == "--key" || a.rfind("--key=", 0) == 0;
        if (keyArgument) {
            EXPECT_TRUE(Search(tool.Err(), "^velk: --key: a key is not taken on the command line"))
                << tool.Err();
        }
    }
}

} // namespace
