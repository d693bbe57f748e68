// JSON records: writing (compact, declared order, exact numbers, escapes), reading (any order,
// defaults, type errors naming the path, broken input) and the round trip between them.
#include "engine/core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace engine {
namespace {

// The record nested in Sample, both as a single member and as a list element. The tuple from
// fields() ties a JSON name to a member pointer, and its order is the order of the written text,
// so swapping two entries breaks the exact string expected from write().
struct Inner {
  std::string name;
  std::vector<int> counts;
  bool operator==(const Inner&) const = default;
  static constexpr auto fields() {
    return std::tuple{json::field("name", &Inner::name), json::field("counts", &Inner::counts)};
  }
};

// Holds a member of each kind the tests read and write. The initialisers are part of the tests:
// rounds = 3 and text = "default" are what must remain after a read that finds the member missing
// or null.
struct Sample {
  bool flag = false;
  int rounds = 3;
  std::int64_t big = 0;
  float weight = 0.0f;
  float fraction = 0.0f;
  double precise = 0.0;
  std::string text = "default";
  Inner inner;
  std::vector<Inner> list;
  std::vector<float> speeds;
  bool operator==(const Sample&) const = default;
  // A member added to the struct needs an entry here too. Without one it would be neither written
  // nor read, and would come back from a round trip with its default.
  static constexpr auto fields() {
    return std::tuple{
        json::field("flag", &Sample::flag),         json::field("rounds", &Sample::rounds),
        json::field("big", &Sample::big),           json::field("weight", &Sample::weight),
        json::field("fraction", &Sample::fraction), json::field("precise", &Sample::precise),
        json::field("text", &Sample::text),         json::field("inner", &Sample::inner),
        json::field("list", &Sample::list),         json::field("speeds", &Sample::speeds)};
  }
};

// Gives each member a value that differs from its default, so a member lost in writing or reading
// shows up as an inequality in the round trip. The exact text is spelled out in the compact-write
// test, which must change together with these values.
Sample filledSample() {
  Sample s;
  s.flag = true;
  s.rounds = -12;
  s.big = 9007199254740993;  // 2^53 + 1: lost if integers pass through a double
  s.weight = 70.0f;
  // 0.1f and 0.1 are different numbers. Widened to a double, the float would print as
  // 0.10000000149011612, so the expected "0.1" shows that floats are formatted as floats.
  s.fraction = 0.1f;
  s.precise = 0.1;
  s.text = "say \"hi\"\\\n\t\x01 straße";
  s.inner = {"in", {1, 2}};
  s.list = {{"a", {}}, {"b", {7}}};
  s.speeds = {1.5f, 0.3f};
  return s;
}

TEST(JsonWrite, IsCompactInDeclaredOrderWithExactNumbersAndEscapes) {
  EXPECT_EQ(json::write(filledSample()),
            R"({"flag":true,"rounds":-12,"big":9007199254740993,"weight":70.0,"fraction":0.1,)"
            R"("precise":0.1,"text":"say \"hi\"\\\n\t\u0001 straße","inner":{"name":"in",)"
            R"("counts":[1,2]},"list":[{"name":"a","counts":[]},{"name":"b","counts":[7]}],)"
            R"("speeds":[1.5,0.3]})");
}

// Finite values must both print as listed and read back to the identical float. Not-a-number and
// infinity have no JSON form and are written as 0.0, so they are left out of the reading half.
TEST(JsonWrite, FloatsInShortestRoundTripForm) {
  struct Case {
    float value;
    const char* text;
  };
  // Whole values keep a ".0", which marks them as floats in the text, while the exponent form has
  // none: 16777216.0 but 1e+20. The smallest subnormal needs one digit, because 1e-45 already
  // rounds to the same float as 1.4e-45.
  const Case cases[] = {
      {70.0f, "70.0"},
      {0.1f, "0.1"},
      {-0.5f, "-0.5"},
      {0.0f, "0.0"},
      {1e20f, "1e+20"},
      {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e+38"},
      {1.4e-45f, "1e-45"},  // the smallest subnormal
      {std::numeric_limits<float>::quiet_NaN(), "0.0"},
      {std::numeric_limits<float>::infinity(), "0.0"},
  };
  for (const auto& c : cases) {
    json::Writer w;
    w.value(c.value);
    EXPECT_EQ(w.text(), c.text) << c.value;
    if (std::isfinite(c.value)) {
      auto back = json::read<float>(w.text());
      ASSERT_TRUE(back) << back.message();
      EXPECT_EQ(*back, c.value) << w.text();
    }
  }
}

TEST(JsonWrite, DoublesInShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  };
  // One third takes sixteen digits before it reads back exactly. Exponents have at least two
  // digits, hence e-08.
  const Case cases[] = {{0.1, "0.1"},
                        {70.0, "70.0"},
                        {1.0 / 3.0, "0.3333333333333333"},
                        {1e300, "1e+300"},
                        {-2.5e-8, "-2.5e-08"}};
  for (const auto& c : cases) {
    json::Writer w;
    w.value(c.value);
    EXPECT_EQ(w.text(), c.text);
    auto back = json::read<double>(w.text());
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(*back, c.value);
  }
}

// Drives the writer by hand without a call for commas: it has to place them itself. The second
// object gets one because {} came before it, while the array after key "a" and the first element
// inside a container get none.
TEST(JsonWrite, SeparatesKeysAndElementsInNestedContainers) {
  json::Writer w;
  w.beginArray();
  w.beginObject();
  w.endObject();
  w.beginObject();
  w.key("a");
  w.beginArray();
  w.value(1);
  // A string literal converts to bool by a built-in conversion, which overload resolution prefers
  // over a conversion to a string class. Getting "x" rather than true shows that the text form is
  // chosen.
  w.value("x");
  w.endArray();
  w.key("b");
  w.value(false);
  w.endObject();
  // The smallest int64 is written as a subtraction because 9223372036854775808 does not fit a
  // signed 64-bit literal, and the minus sign is applied only after the literal.
  w.value(std::int64_t{-9223372036854775807 - 1});
  w.endArray();
  EXPECT_EQ(w.text(), R"([{},{"a":[1,"x"],"b":false},-9223372036854775808])");
}

TEST(JsonWrite, KeysAreEscapedLikeValues) {
  json::Writer w;
  w.beginObject();
  w.key("plain");
  w.value(1);
  w.key("q\"uote\n");
  w.value("v");
  // Three control bytes in a row grow from one to six characters apiece inside a key. The empty
  // key further down is a legal name and must still be followed by its colon.
  w.key(std::string(3, '\x01') + "x");
  w.beginArray();
  w.endArray();
  w.key("");
  w.value(true);
  w.endObject();
  EXPECT_EQ(w.text(), R"({"plain":1,"q\"uote\n":"v","\u0001\u0001\u0001x":[],"":true})");
}

TEST(JsonWrite, AllControlCharactersAreEscaped) {
  std::string all;
  // The first character is a zero byte, so the string has to be carried by its length; handled as
  // a C string it would be empty.
  for (int c = 0; c < 0x20; ++c) all += static_cast<char>(c);
  std::string text = json::write(all);
  for (char c : text) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
  EXPECT_NE(text.find("\\u0000"), std::string::npos);
  EXPECT_NE(text.find("\\b\\t\\n\\u000b\\f\\r"), std::string::npos);
  auto back = json::read<std::string>(text);
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, all);
}

// The long string grows a great deal when escaped, so the output must make room for far more than
// the input length, and what was written before it must stay intact.
TEST(JsonWrite, LongEscapedTextsAndReadingTheTextMidway) {
  std::string quotes(100000, '"');
  quotes += std::string(1000, '\x1f') + "end";
  json::Writer w;
  w.beginArray();
  w.value("first");
  // Looking at the text inside an open array shows the unfinished prefix and must not disturb what
  // is written next.
  EXPECT_EQ(w.text(), R"(["first")");
  w.value(quotes);
  w.endArray();
  auto back = json::read<std::vector<std::string>>(w.text());
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, (std::vector<std::string>{"first", quotes}));
  // The sum follows the text: 9 for the bracket, "first" in quotes and the comma; 200000 for
  // 100000 quotes at two characters; 6000 for 1000 control bytes at six; 5 for end and its two
  // quotes; 1 for the closing bracket.
  EXPECT_EQ(w.take().size(), 9 + 200000 + 6000 + 5 + 1);
  EXPECT_EQ(w.text(), "");  // take() leaves an empty writer
}

TEST(JsonRoundTrip, RecordSurvivesWriteAndRead) {
  Sample s = filledSample();
  auto back = json::read<Sample>(json::write(s));
  ASSERT_TRUE(back) << back.message();
  EXPECT_EQ(*back, s);
}

TEST(JsonRead, AcceptsAnyOrderIgnoresUnknownAndKeepsDefaults) {
  // The unknown members hold nested containers, so skipping one means passing over its whole
  // value, not just a single token. One of them sits inside a list element, where the same rules
  // apply.
  auto r = json::read<Sample>(
      R"({"list":[{"counts":[4],"extra":{"deep":[1,2,{}]}}],"unknown":[null,true],)"
      R"("flag":true,"text":null,"weight":2})");
  ASSERT_TRUE(r) << r.message();
  EXPECT_TRUE(r->flag);
  EXPECT_EQ(r->rounds, 3);        // missing
  EXPECT_EQ(r->text, "default");  // null
  EXPECT_EQ(r->weight, 2.0f);     // an integer is a fine float
  ASSERT_EQ(r->list.size(), 1u);
  EXPECT_EQ(r->list[0], (Inner{"", {4}}));
}

// Whether a number is an integer depends on its value, not its spelling: 3.0 and -4e3 have no
// fraction and fit, so they fill integer members.
TEST(JsonRead, WholeFloatCountsAsInteger) {
  auto r = json::read<Sample>(R"({"rounds":3.0,"big":-4e3})");
  ASSERT_TRUE(r) << r.message();
  EXPECT_EQ(r->rounds, 3);
  EXPECT_EQ(r->big, -4000);
}

TEST(JsonRead, WrongTypeErrorNamesThePath) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Two integer messages are told apart. 4294967296 is 2^32, a valid int64 that does not fit a
  // 32-bit int, so it is "in range" that fails. 18446744073709551615 exceeds int64 itself and does
  // not count as an integer at all. A null keeps the default of a member, but is an error as an
  // array element. With no path to name, the root is called "value".
  const Case cases[] = {
      {R"({"rounds":"3"})", "rounds: expected an integer"},
      {R"({"rounds":3.5})", "rounds: expected an integer"},
      {R"({"rounds":4294967296})", "rounds: expected an integer in range"},
      {R"({"big":18446744073709551615})", "big: expected an integer"},
      {R"({"flag":1})", "flag: expected true or false"},
      {R"({"weight":"70"})", "weight: expected a number"},
      {R"({"text":5})", "text: expected a string"},
      {R"({"inner":[]})", "inner: expected an object"},
      {R"({"inner":{"counts":{}}})", "inner.counts: expected an array"},
      {R"({"list":[{},{"counts":[1,"x"]}]})", "list[1].counts[1]: expected an integer"},
      {R"({"speeds":[1,null]})", "speeds[1]: expected a number"},
      // Beyond a float: infinity would be written back as 0.0.
      {R"({"weight":1e39})", "weight: expected a number in range"},
      {R"({"weight":-3.5e38})", "weight: expected a number in range"},
      {R"({"speeds":[1,1e39]})", "speeds[1]: expected a number in range"},
      {R"([])", "value: expected an object"},
  };
  for (const auto& c : cases) {
    auto r = json::read<Sample>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.message(), c.message) << c.text;
  }
}

TEST(JsonRead, BrokenTextFailsWithByteOffset) {
  // Every proper prefix of an object is incomplete.
  std::string full = json::write(filledSample());
  // Runs from the empty text to the one lacking just its closing brace, so the cut falls inside
  // strings, escapes, numbers and the two-byte letter.
  for (std::size_t n = 0; n < full.size(); ++n) {
    auto r = json::read<Sample>(std::string_view(full).substr(0, n));
    ASSERT_FALSE(r) << n;
    EXPECT_NE(r.message().find("at byte"), std::string::npos) << r.message();
  }
  // In order: text after the end, a trailing comma, bytes that are not UTF-8, a two-byte character
  // cut off by the closing quote, and a shortened literal.
  const char* hostile[] = {"{\"a\":1}}", "{\"a\":1,}", "\xff\xfe", "{\"text\":\"\xc3\"}", "nul"};
  for (const char* text : hostile) EXPECT_FALSE(json::read<Sample>(text)) << text;

  // Offsets count from zero and include blanks: the bracket is byte 0, the 1 is byte 1, the 2 is
  // byte 4 and the x is byte 7.
  auto r = json::Document::parse("[1, 2, x]");
  ASSERT_FALSE(r);
  EXPECT_NE(r.message().find("at byte 7"), std::string::npos) << r.message();
}

TEST(JsonParse, AcceptsEveryFormOfTheGrammar) {
  auto doc = json::Document::parse(
      "\xEF\xBB\xBF "
      "\t\r\n{\"s\":\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83e\\udd4a\xc3\xa9\xe2\x82\xac\","
      "\"n\":[0,-0,12,-7,1.5,-2.5e3,1E2,1e-2,9223372036854775807,-9223372036854775808,"
      "9223372036854775808,1e-400],\"e\":[[],{},[{}]],\"t\":true,\"f\":false,\"z\":null} ");
  ASSERT_TRUE(doc) << doc.message();
  json::Node root = doc->root();
  EXPECT_EQ(root.member("s")->asString(),
            "\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\xa5\x8a\xc3\xa9\xe2\x82\xac");
  json::Node n = *root.member("n");
  ASSERT_EQ(n.size(), 12u);
  EXPECT_EQ(n.at(0).asInt(), 0);
  EXPECT_EQ(n.at(3).asInt(), -7);
  EXPECT_EQ(n.at(4).asDouble(), 1.5);
  EXPECT_FALSE(n.at(4).isInteger());
  // Exponents do not stop a number from being an integer: -2.5e3 is -2500 and 1E2 is 100.
  EXPECT_EQ(n.at(5).asInt(), -2500);
  EXPECT_EQ(n.at(6).asInt(), 100);
  EXPECT_EQ(n.at(7).asDouble(), 0.01);
  EXPECT_EQ(n.at(8).asInt(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(n.at(9).asInt(), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(n.at(10).isInteger());  // beyond int64: a number, not an integer
  EXPECT_EQ(n.at(10).asDouble(), 9223372036854775808.0);
  // 1e-400 is too small for a double and becomes 0, which is accepted. Too large is treated
  // differently: 1e400 is in the list of rejected texts.
  EXPECT_EQ(n.at(11).asDouble(), 0.0);
  json::Node e = *root.member("e");
  ASSERT_EQ(e.size(), 3u);
  EXPECT_TRUE(e.at(0).isArray());
  EXPECT_EQ(e.at(0).size(), 0u);
  EXPECT_TRUE(e.at(1).isObject());
  EXPECT_TRUE(e.at(2).at(0).isObject());
  EXPECT_TRUE(root.member("t")->asBool());
  EXPECT_FALSE(root.member("f")->asBool());
  EXPECT_TRUE(root.member("z")->isNull());

  // Nesting has a limit. 500 levels must parse and the 600 in the rejection test must fail, so the
  // limit may move between the two without breaking a test.
  std::string deep = std::string(500, '[') + std::string(500, ']');
  EXPECT_TRUE(json::Document::parse(deep)) << "500 levels";
}

TEST(JsonParse, RejectsWhatIsNotJson) {
  // The elements are std::string so that "[1,\0]" can be given with its length of 5; as a C string
  // it would end at the zero byte. The byte sequences cover the ways UTF-8 goes wrong: c0 af is an
  // overlong slash, ed a0 80 an encoded surrogate, f4 90 80 80 lies beyond U+10FFFF, and e2 82
  // lacks its last byte.
  const std::string broken[] = {
      "",
      " ",
      "{",
      "}",
      "[1,]",
      "[,1]",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{1:2}",
      "{\"a\":}",
      "[1 2]",
      "01",
      "1.",
      ".5",
      "-",
      "+1",
      "1e",
      "1e+",
      "0x10",
      "1e400",
      "-1e400",
      "NaN",
      "Infinity",
      "tru",
      "nul",
      "nulls",
      "{} x",
      "[] []",
      "'a'",
      "\"abc",
      "\"a\x01\"",
      "\"a\nb\"",
      "\"\\x\"",
      "\"\\u12\"",
      "\"\\u12g4\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\\",
      "\"\xc3\x28\"",
      "\"\xc0\xaf\"",
      "\"\xed\xa0\x80\"",
      "\"\xf4\x90\x80\x80\"",
      "\"\xe2\x82\"",
      "\"\xff\"",
      "\"abcdef\xff\"",
      "\"abcdef\x01\"",
      "\"abcdef\\q\"",
      "\"abcdef",
      "\"abc\\n\x01\"",
      "-01",
      "00",
      "-",
      "1234567890123456789012345.",
      std::string("[1,\0]", 5),
      std::string(600, '[') + std::string(600, ']'),
      "[1] // comment",
  };
  for (const auto& text : broken) {
    auto r = json::Document::parse(text);
    EXPECT_FALSE(r) << text;
    if (!r) {
      EXPECT_NE(r.message().find("at byte"), std::string::npos) << r.message();
    }
  }
}

TEST(JsonParse, IntegersOfEveryLengthAndStringsWithEscapesAnywhere) {
  // Which column counts depends on the integer flag: asInt is compared when it is true and value
  // when it is false. The 0 in the other column is a filler and says nothing about the number.
  struct Number {
    const char* text;
    bool integer;
    double value;  // exact for every case here as a double, or checked through asInt
    std::int64_t asInt;
  };
  // The rows surround the step from 18 to 19 digits. Any 18-digit number fits an int64, but with
  // 19 digits the value decides: 9223372036854775807 is an integer and the next number is not.
  const Number numbers[] = {
      {"0", true, 0, 0},
      {"-0", true, 0, 0},
      {"7", true, 7, 7},
      {"999999999999999999", true, 0, 999999999999999999},
      {"-999999999999999999", true, 0, -999999999999999999},
      {"1000000000000000000", true, 0, 1000000000000000000},
      {"-1000000000000000001", true, 0, -1000000000000000001},
      {"9223372036854775807", true, 0, std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", false, 9223372036854775808.0, 0},
      {"-9223372036854775809", false, -9223372036854775808.0, 0},
      {"12345678901234567890123", false, 12345678901234567890123.0, 0},
      {"123e2", true, 12300, 12300},
      {"120.5", false, 120.5, 0},
  };
  for (const auto& n : numbers) {
    // Alone and inside an array, where the next byte ends the number.
    for (const std::string& text : {std::string(n.text), "[" + std::string(n.text) + ",1]"}) {
      auto doc = json::Document::parse(text);
      ASSERT_TRUE(doc) << text << ": " << doc.message();
      // No number starts with a bracket, so the first byte tells which of the two forms this is.
      json::Node v = text[0] == '[' ? doc->root().at(0) : doc->root();
      ASSERT_TRUE(v.isNumber()) << text;
      EXPECT_EQ(v.isInteger(), n.integer) << text;
      if (n.integer) {
        EXPECT_EQ(v.asInt(), n.asInt) << text;
      } else {
        EXPECT_EQ(v.asDouble(), n.value) << text;
      }
    }
  }

  struct Text {
    const char* json;
    const char* value;
  };
  // The escape moves through the string: none, in the middle, at the very start, at the very end,
  // and mixed with multi-byte characters on either side.
  const Text texts[] = {
      {R"("")", ""},
      {R"("plain text")", "plain text"},
      {R"("plain\nthen escaped")", "plain\nthen escaped"},
      {R"("\"first")", "\"first"},
      {R"("last\\")", "last\\"},
      {"\"caf\xc3\xa9 then \\u00e9\"", "caf\xc3\xa9 then \xc3\xa9"},
      {"\"\\t\xe2\x82\xac after\"", "\t\xe2\x82\xac after"},
  };
  for (const auto& t : texts) {
    // The same string is used for two members, so it is read once before a comma and once before
    // the closing brace, and both decoded values must hold at the same time.
    auto doc = json::Document::parse(std::string("{\"k\":") + t.json + ",\"n\":" + t.json + "}");
    ASSERT_TRUE(doc) << t.json << ": " << doc.message();
    EXPECT_EQ(doc->root().member("k")->asStringView(), t.value) << t.json;
    EXPECT_EQ(doc->root().member("n")->asStringView(), t.value) << t.json;
  }
}

TEST(JsonParse, DamagedTextNeverBreaksTheParser) {
  // Every byte replaced by each troublesome character: either a clean error or a document, and
  // reading a record from whatever parsed stays safe (the sanitizers watch the memory).
  const std::string original = json::write(filledSample()) + " ";
  const char replacements[] = {'"', '\\', '{', '}', '[', ']',    ',',    ':',    '0',
                               '-', 'e',  'u', '.', ' ', '\x80', '\xc3', '\xff', '\0'};
  int parsed = 0;
  // Besides the replacements, the rest of the text from each position is parsed, which starts the
  // parser in the middle of strings, numbers and characters. Its result is ignored; the point is
  // that it returns.
  for (std::size_t at = 0; at < original.size(); ++at) {
    for (char c : replacements) {
      std::string text = original;
      text[at] = c;
      auto doc = json::Document::parse(text);
      if (!doc) continue;
      ++parsed;
      (void)json::read<Sample>(doc->root());
    }
    (void)json::Document::parse(std::string_view(original).substr(at));
  }
  // Guards the test itself: if no damaged text had parsed, the record reading above would never
  // have run.
  EXPECT_GT(parsed, 0);
}

TEST(JsonParse, RepeatedNamesKeepTheLastValue) {
  // Small objects (up to 16 members) keep their order; large ones are searched differently, so
  // test both sizes. Names alike but for a byte, or a prefix, are different names.
  for (int size : {0, 3, 11, 40}) {
    // The text has size + 5 members, three of them named dup, so size 11 gives exactly 16 and size
    // 40 goes well beyond. After merging the repeats, size + 3 remain.
    std::string text = "{\"dup\":1";
    for (int i = 0; i < size; ++i) text += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    text += R"(,"dup":2,"du":5,"dupe":6,"dup":3})";
    auto doc = json::Document::parse(text);
    ASSERT_TRUE(doc) << doc.message();
    json::Node root = doc->root();
    EXPECT_EQ(root.member("dup")->asInt(), 3) << size;
    EXPECT_EQ(root.member("du")->asInt(), 5) << size;
    EXPECT_EQ(root.member("dupe")->asInt(), 6) << size;
    EXPECT_EQ(root.members().size(), static_cast<std::size_t>(size + 3));
    for (int i = 0; i < size; ++i)
      EXPECT_EQ(root.member("k" + std::to_string(i))->asInt(), i) << size;
    EXPECT_FALSE(root.member("k"));
    // The names run from k0 to size - 1, so this is the first one past the end, and "k" above is a
    // prefix of them all.
    EXPECT_FALSE(root.member("k" + std::to_string(size)));
  }
}

// Where a repeat would silently drop data (a file of our own), the parse can refuse it instead,
// naming the member and where it is; it is refused at any depth and in objects of every size.
TEST(JsonParse, RepeatedNamesAreRefusedWhenAsked) {
  for (int size : {0, 3, 11, 40}) {
    SCOPED_TRACE(size);
    std::string members;
    for (int i = 0; i < size; ++i)
      members += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
    const std::string flat = "{\"dup\":1" + members + ",\"dup\":2}";
    // The repeat lies in an object inside an array inside an object, with containers as values, so
    // names must be tracked separately for each open object.
    const std::string nested = "{\"a\":[{\"x\":1},{\"dup\":[1]" + members + ",\"dup\":[]}]}";
    for (const std::string& text : {flat, nested}) {
      auto refused = json::Document::parse(text, json::Duplicates::Refuse);
      ASSERT_FALSE(refused) << text;
      EXPECT_NE(refused.message().find("member \"dup\" appears twice"), std::string::npos)
          << refused.message();
      // The offset is that of the opening quote of the second name. For size 0 the flat text is
      // {"dup":1,"dup":2} and the repeat is at byte 9.
      EXPECT_NE(refused.message().find("at byte " + std::to_string(text.rfind("\"dup\""))),
                std::string::npos)
          << refused.message();
      EXPECT_TRUE(json::Document::parse(text)) << "kept-last by default";
    }
    std::string distinct = "{\"dup\":1" + members + ",\"du\":2,\"dupe\":3}";
    EXPECT_TRUE(json::Document::parse(distinct, json::Duplicates::Refuse)) << distinct;
  }
}

TEST(JsonParse, ManyNamesWithoutRepeatsAreAllKept) {
  // Sixteen names share hash bits somewhere; none of them may be taken for a repeat.
  for (int size : {2, 16, 17}) {
    std::string text = "{";
    for (int i = 0; i < size; ++i)
      text += (i ? ",\"" : "\"") + std::string(1, static_cast<char>('a' + i)) +
              "x\":" + std::to_string(i);
    text += "}";
    auto doc = json::Document::parse(text);
    ASSERT_TRUE(doc) << doc.message();
    EXPECT_EQ(doc->root().members().size(), static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
      EXPECT_EQ(doc->root().member(std::string(1, static_cast<char>('a' + i)) + "x")->asInt(), i);
  }
}

TEST(JsonParse, MembersAreFoundInAnyLookupOrder) {
  auto doc = json::Document::parse(R"({"a":1,"b":2,"c":3})");
  ASSERT_TRUE(doc);
  json::Node root = doc->root();
  // The hint is carried from one lookup to the next. It may speed up a search but must not change
  // the result, so the names go backwards, repeat and include an absent one.
  std::size_t hint = 0;
  for (const char* name : {"c", "a", "b", "b", "c", "x", "a"}) {
    auto m = root.member(name, hint);
    if (std::string_view(name) == "x") {
      EXPECT_FALSE(m);
    } else {
      ASSERT_TRUE(m) << name;
      EXPECT_EQ(m->asInt(), name[0] - 'a' + 1);
    }
  }

  // memberOrNull() is the same lookup, an absent member (or a non-object) giving null.
  hint = 0;
  EXPECT_EQ(root.memberOrNull("b", hint).asInt(), 2);
  // After a hit the hint is the position following the member found: b is at index 1, so it
  // becomes 2. Reading members in their written order therefore finds the next one at once.
  EXPECT_EQ(hint, 2u);
  EXPECT_TRUE(root.memberOrNull("x", hint).isNull());
  EXPECT_EQ(root.memberOrNull("a", hint).asInt(), 1);
  std::size_t other = 0;
  // The value of a is the number 1, which has no members. The second lookup has its own hint
  // because positions belong to one object.
  EXPECT_TRUE(root.memberOrNull("a", hint).memberOrNull("a", other).isNull());
}

TEST(JsonNode, KindsAndMembers) {
  // The numbers separate whole from integer: 1e300 and 18446744073709551615 have no fraction, yet
  // do not fit an int64, so isInteger() is false for both.
  auto doc = json::Document::parse(
      R"({"i":3,"f":3.0,"h":3.5,"huge":1e300,"u":18446744073709551615,"s":"x","n":null})");
  ASSERT_TRUE(doc) << doc.message();
  json::Node root = doc->root();
  auto integer = [&](const char* name) { return root.member(name)->isInteger(); };
  EXPECT_TRUE(integer("i"));
  EXPECT_TRUE(integer("f"));
  EXPECT_FALSE(integer("h"));
  EXPECT_FALSE(integer("huge"));
  EXPECT_FALSE(integer("u"));
  EXPECT_FALSE(integer("s"));
  EXPECT_EQ(root.member("f")->asInt(), 3);
  EXPECT_TRUE(root.member("n")->isNull());
  EXPECT_FALSE(root.member("missing"));
  // Asking a string for a member, its size or, as below for a number, its member list gives an
  // empty answer rather than an error, so callers need not check the kind first.
  EXPECT_FALSE(root.member("s")->member("x"));
  EXPECT_EQ(root.member("s")->size(), 0u);

  std::vector<std::string> names;
  for (const auto& [name, node] : root.members()) names.emplace_back(name);
  EXPECT_EQ(names.size(), 7u);
  EXPECT_TRUE(root.member("i")->members().empty());
}

}  // namespace
}  // namespace engine
