// Input fields: typing and editing keys, selection, the clipboard, content types, the maximum
// length, passwords, the IME, focus and text input.
#include <gtest/gtest.h>

#include "tests/engine/ui/ui_fixture.h"

namespace engine::ui {
namespace {

using testing::placed;
using testing::UiFixture;

// Drives an input field with synthetic keys, text and pointer events sent through a canvas, then
// checks its text, caret, selection and the signals it sent. FieldFixture puts one field on a 400
// × 300 canvas and focuses it, so typed text reaches the field without a click; only the focus
// test builds its own scene, since it needs a second widget to move to. The fixture also logs each
// value change. The logging lambda refers to the fixture itself, so a fixture has to stay where it
// was built.
struct FieldFixture : UiFixture {
  InputField& field;
  std::vector<std::string> changes;
  FieldFixture()
      : UiFixture({400, 300}), field(placed<InputField>(root(), "field", {0, 100, 400, 56})) {
    field.onValueChanged.connect([&](const std::string& s) { changes.push_back(s); });
    frame();
    canvas.input().setFocus(&field, true);
  }
};

TEST(InputField, TypingAndEditingKeys) {
  // A step either types text or presses one key: the loop below reads text for Type, and key and
  // mods for Press.
  struct Step {
    enum Kind { Type, Press } kind;
    std::string text;
    Key key = Key::Unknown;
    int mods = 0;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string text;
    // Expected caret offset from the start of the text. The expected texts in this table are all
    // ASCII, so the rows do not tell byte offsets from character counts.
    std::size_t caret;
  };
  using S = Step;
  const Case cases[] = {
      {"typing appends", {{S::Type, "hello"}}, "hello", 5},
      {"backspace removes the character before",
       {{S::Type, "hello"}, {S::Press, "", Key::Backspace}},
       "hell",
       4},
      {"left then type inserts",
       {{S::Type, "hllo"}, {S::Press, "", Key::Home}, {S::Press, "", Key::Right}, {S::Type, "e"}},
       "hello",
       2},
      {"delete removes the one after",
       {{S::Type, "hello"}, {S::Press, "", Key::Home}, {S::Press, "", Key::Delete}},
       "ello",
       0},
      {"ctrl+backspace removes a word",
       {{S::Type, "jab cross"}, {S::Press, "", Key::Backspace, kCtrl}},
       "jab ",
       4},
      {"ctrl+left jumps a word",
       {{S::Type, "jab cross"}, {S::Press, "", Key::Left, kCtrl}, {S::Type, "X"}},
       "jab Xcross",
       5},
      {"shift selects, typing replaces",
       {{S::Type, "hello"},
        {S::Press, "", Key::Left, kShift},
        {S::Press, "", Key::Left, kShift},
        {S::Type, "p!"}},
       "help!",
       5},
      {"select all then delete",
       {{S::Type, "hello"}, {S::Press, "", Key::A, kCtrl}, {S::Press, "", Key::Backspace}},
       "",
       0},
      {"carets step over whole characters",
       {{S::Type, "Straße"}, {S::Press, "", Key::Left}, {S::Press, "", Key::Backspace}},
       "Strae",
       4},
      {"a line break is not typed", {{S::Type, "a\nb\tc"}}, "abc", 3},
  };
  // A new field for each case, so that no text, caret or selection carries over from the one
  // before.
  for (const auto& c : cases) {
    FieldFixture f;
    for (const auto& s : c.steps) {
      if (s.kind == S::Type)
        f.type(s.text);
      else
        f.key(s.key, s.mods);
    }
    EXPECT_EQ(f.field.text(), c.text) << c.what;
    EXPECT_EQ(f.field.caret(), c.caret) << c.what;
  }
}

TEST(InputField, ContentTypesFilterWhatMayBeTyped) {
  using T = InputField::ContentType;
  struct Case {
    T type;
    std::vector<std::string> typed;
    std::string text;
  };
  // The pieces go into one field in turn, so the filter also weighs what is already there. For the
  // first Integer row, "a3" loses its letter and the lone "-" is refused behind "-12", which
  // leaves "-1234". For Decimal, ".4" loses its point because "3.1" has one, and "1,5" loses its
  // comma: "3.1415".
  const Case cases[] = {
      {T::Integer, {"-12", "a3", "-", "4"}, "-1234"},
      {T::Integer, {"5", "-"}, "5"},  // a minus only in front
      {T::Decimal, {"3.1", ".4", "1,5"}, "3.1415"},
      {T::Email, {"maya smith@", "gym@x", ".com"}, "mayasmith@gymx.com"},
      {T::Name, {"  maya  ", "de la cruz"}, "Maya De La Cruz"},
      {T::Name, {"o'neil-smith", "42"}, "O'neil-smith"},
      {T::Pin, {"12ab34"}, "1234"},
      {T::Standard, {"Élan – 5"}, "Élan – 5"},
  };
  for (const auto& c : cases) {
    FieldFixture f;
    f.field.contentType = c.type;
    for (const auto& s : c.typed) f.type(s);
    EXPECT_EQ(f.field.text(), c.text) << static_cast<int>(c.type);
  }
}

TEST(InputField, MaximumLengthCountsCharactersAndCutsPastes) {
  FieldFixture f;
  f.field.maxLength = 5;
  // Six bytes in UTF-8 but three characters, so a limit of 5 counted in bytes would already cut
  // here.
  f.type("äöü");
  // Two places are left: "ß" and "x" go in and the rest is dropped, instead of the whole text
  // being refused.
  f.type("ßxyz");
  EXPECT_EQ(f.field.text(), "äöüßx");
  f.canvas.input().clipboard().setText("12345");
  f.key(Key::Left, kShift);
  f.key(Key::Left, kShift);
  f.key(Key::V, kCtrl);  // two selected: two of the paste fit
  EXPECT_EQ(f.field.text(), "äöü12");
  // Text set from code is held to the same limit as typed and pasted text.
  f.field.setText("abcdefgh");
  EXPECT_EQ(f.field.text(), "abcde");
}

TEST(InputField, CopyCutAndPasteGoThroughTheClipboardButNeverAHiddenPassword) {
  FieldFixture f;
  auto& clip = f.canvas.input().clipboard();
  f.type("jab cross");
  // Five steps back from the end select "cross". The cut relies on the copy leaving this selection
  // in place.
  for (int i = 0; i < 5; ++i) f.key(Key::Left, kShift);
  f.key(Key::C, kCtrl);
  EXPECT_EQ(clip.text(), "cross");
  f.key(Key::X, kCtrl);
  EXPECT_EQ(f.field.text(), "jab ");
  // Each paste leaves the caret behind what it put in, so the second one follows the first.
  f.key(Key::V, kCtrl);
  f.key(Key::V, kCtrl);
  EXPECT_EQ(f.field.text(), "jab crosscross");

  f.field.contentType = InputField::ContentType::Password;
  f.field.setText("secret");
  EXPECT_EQ(f.field.displayText(), "••••••");
  // A known value shows whether copy or cut wrote to the clipboard. Cut must also leave the field
  // alone, or the password would be gone without a copy.
  clip.setText("kept");
  f.key(Key::A, kCtrl);
  f.key(Key::C, kCtrl);
  f.key(Key::X, kCtrl);
  EXPECT_EQ(clip.text(), "kept");
  EXPECT_EQ(f.field.text(), "secret");
  f.field.revealed = true;  // shown, it copies like any text
  EXPECT_EQ(f.field.displayText(), "secret");
  // Ctrl+A is not pressed again: the selection has to last through the refused keys and the
  // reveal.
  f.key(Key::C, kCtrl);
  EXPECT_EQ(clip.text(), "secret");
}

TEST(InputField, TheImeComposesAtTheCaretUntilItCommits) {
  FieldFixture f;
  f.type("ab");
  f.key(Key::Left);
  InputEvent e;
  e.type = InputEvent::Type::TextEditing;
  e.text = "ka";
  f.canvas.handle(e);
  EXPECT_EQ(f.field.composition(), "ka");
  EXPECT_EQ(f.field.text(), "ab") << "not yet part of the text";
  // Committed text comes in as ordinary typing. It ends the composition and lands at the caret,
  // between "a" and "b".
  f.type("か");
  EXPECT_EQ(f.field.composition(), "");
  EXPECT_EQ(f.field.text(), "aかb");
  EXPECT_EQ(f.changes, (std::vector<std::string>{"ab", "aかb"}));
}

TEST(InputField, FocusTurnsTextInputOnAndEscapeOrLeavingEndsTheEdit) {
  UiFixture ui({400, 300});
  auto& field = placed<InputField>(ui.root(), "field", {0, 100, 200, 56});
  auto& other = placed<Button>(ui.root(), "other", {250, 100, 100, 56});
  std::vector<bool> textInput;
  ui.canvas.input().onTextInputChanged = [&](bool on, Rect) { textInput.push_back(on); };
  std::vector<std::string> ended;
  field.onEndEdit.connect([&](const std::string& s) { ended.push_back(s); });
  ui.frame();
  ui.click({50, 120});
  EXPECT_EQ(ui.canvas.input().focused(), &field);
  ui.type("left hook");
  ui.type(" ");
  ui.key(Key::Space);  // the key itself never presses anything in a field
  ui.click({300, 120});
  EXPECT_EQ(ended, (std::vector<std::string>{"left hook "}));
  ui.click({50, 120});
  ui.key(Key::Escape);
  EXPECT_EQ(ui.canvas.input().focused(), nullptr);
  // One on/off pair for each edit: the click on the other button ends the first, Escape the
  // second.
  EXPECT_EQ(textInput, (std::vector<bool>{true, false, true, false}));
  // Text typed with nothing focused goes nowhere.
  ui.type("x");
  EXPECT_EQ(field.text(), "left hook ");
  (void)other;
}

TEST(InputField, APointerPlacesTheCaretAndDragsASelection) {
  FieldFixture f;
  f.field.padding = {0, 0, 0, 0};
  f.field.font.size = 20;  // 10 units a character with the stand-in measurer
  f.type("abcdefgh");
  // The field starts at x 0 without padding, so x 31 is 3.1 characters in and the nearest gap is
  // 3.
  f.click({31, 120});
  EXPECT_EQ(f.field.caret(), 3u);
  // x 11 is nearest to gap 1 and x 52 to gap 5, which selects the characters 1 to 4.
  f.drag({11, 120}, {52, 120}, 4);
  EXPECT_EQ(f.field.selectedText(), "bcde");
}

}  // namespace
}  // namespace engine::ui
