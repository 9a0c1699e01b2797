/*
 * Implements the single-line text field. Keys, pointer drags and clipboard calls edit the live
 * text m_text in bytes, always at character boundaries. Each edit passes through setLiveText into
 * the text view and through renewMask for secret mode. Then placeCursor, or the edit's own scroll
 * step, slides the editing view inside the scissor and sets the cursor's x. m_cursorIndex and
 * m_anchorIndex bound the selection that updateSelectionBar draws. The committed text changes only
 * through setText and commitText, and finishEditing commits, rewinds the cursor and reports the
 * editing session that onKeyboardFocusGain began.
 */
#include "ui/TextFieldEntity.h"

#include "foundation/FlagScope.h"
#include "foundation/PassErrors.h"
#include "foundation/Utf8Text.h"
#include "input/InputDispatcher.h"
#include "input/ScreenFocusInfo.h"
#include "scene/AnimationEffector.h"
#include "scene/EntityManager.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "scene/TextLayout.h"
#include "ui/Hotkey.h"
#include "ui/ScissorEntity.h"
#include "ui/TextInputHost.h"

#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace QeltEngine {

namespace {

// Shared by the cursor, the text view and the mask, so all three draw in one colour.
const Colorf kTextColor(0.2f, 0.2f, 0.2f, 1.0f);

// The characters typing may insert.
bool isTypable(int c) {
    // Only ASCII letters, digits and the seven marks below can be typed; any other code, including
    // every non-ASCII one, makes insertCharacter do nothing, so each typed character is exactly
    // one byte.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case ' ': case '-': case '+': case '_': case ',': case '.': case ';': return true;
    default: return false;
    }
}

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at `i`, or 0 when there is none
// (overlong forms, surrogates and values past U+10FFFF are not text).
size_t sequenceLength(const std::string& s, size_t i) {
    // utf8::next throws on an invalid or truncated sequence, which is turned into 0 here;
    // otherwise the iterator's advance is the sequence length.
    auto it = s.begin() + static_cast<std::ptrdiff_t>(i);
    try {
        utf8::next(it, s.end());
    } catch (const utf8::exception&) {
        return 0;
    }
    return static_cast<size_t>(it - s.begin()) - i;
}

bool isControlCharacter(const std::string& s, size_t i, size_t n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A one-byte sequence is a control when it is a C0 code (below 0x20, including tab and
    // newline) or DEL.
    if (n == 1) return c < 0x20 || c == 0x7F;
    // C1 controls U+0080..U+009F are encoded C2 80..C2 9F.
    return n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0;
}

// The field's own parts: no script unlocks or destroys them, so each goes
// only with the field, and the field's pointers to them hold as long as it
// lives.
template <class T>
T* attachPart(T* child, Entity* parent) {
    // The part is attached before it is marked, so it already hangs under its parent when it
    // becomes an engine part.
    child->attachTo(parent);
    child->setEnginePart();
    return child;
}

} // namespace

// Builds the part tree this → cursor, this → scissor → editing view → text view and selection bar;
// scrolling moves only the editing view, and the scissor clips it to the field.
TextFieldEntity::TextFieldEntity() {
    setName("TextFieldEntity");
    setHandlingChildEvents(true);
    setShouldHoldFocus(true);

    m_cursor = new TextEntity();
    m_cursor->setText("|");
    m_cursor->setHotSpotType(ETextHotSpotTypeBottom);
    m_cursor->setScale(0.8f, 1.2f);
    m_cursor->setColor(kTextColor);
    m_cursor->setRespondable(false);
    m_cursor->setVisible(false);
    attachPart(m_cursor, this);

    m_scissor = attachPart(new ScissorEntity(), this);
    m_scissor->setName("TextFieldEntity Scissor");
    m_textEditingView = attachPart(new RenderedObject(), m_scissor);
    m_textEditingView->setRespondable(false);

    m_textView = new TextEntity();
    m_textView->setTextAlignment(ETextHorizontalAlignmentLeft);
    m_textView->setHotSpotType(ETextHotSpotTypeLeftBottom);
    m_textView->setColor(kTextColor);
    m_textView->setRespondable(false);
    attachPart(m_textView, m_textEditingView);

    m_selectionBar = new SpriteEntity();
    m_selectionBar->setSize(Vector2f(1, 1));
    m_selectionBar->setHotSpot(Vector2f(0, 0));
    m_selectionBar->setColor(Colorf(0.6f, 0.6f, 1.0f, 1.0f));
    m_selectionBar->setOrder(-1.0f);
    m_selectionBar->setRespondable(false);
    m_selectionBar->setVisible(false);
    attachPart(m_selectionBar, m_textEditingView);

    // The default height is the cursor glyph's box, which already includes its 1.2 vertical scale.
    m_fieldHeight = m_cursor->updateBoundingBox().getHeight();
    renewScissor();

    AnimationEffector* blink = new AnimationEffector();
    blink->attachTo(m_cursor);
    blink->setMode(4);
    blink->setKey(4, 0.0f, 1.0f);
    blink->setKey(4, 0.4f, 0.0f);
    blink->setKey(4, 0.8f, 1.0f);
    blink->play();

    // A click places the cursor, and a drag (focus kept) extends from the anchor; the click's end
    // or a loss of focus ends the mouse selection.
    onClickBegin.connect([this](InputResponder*, ScreenFocusInfo* focus) { beginMouseSelection(focus); });
    onClickEnd.connect([this](InputResponder*, ScreenFocusInfo*) {
        stopSelection();
        requestVirtualKeyboard();
    });
    onFocusOut.connect([this](InputResponder*, ScreenFocusInfo*) { stopSelection(); });
    onFocusKeep.connect([this](InputResponder*, ScreenFocusInfo* focus) { extendMouseSelection(focus); });
}

// Clears the handlers connected to this field's own notifications before the field goes.
TextFieldEntity::~TextFieldEntity() {
    onEditingFinished.removeAll();
    onValueChange.removeAll();
}

// ---- measuring -----------------------------------------------------------------------

int TextFieldEntity::length() const { return static_cast<int>(m_text.size()); }

const std::string& TextFieldEntity::getText() const { return m_text; }

float TextFieldEntity::widthOf(const std::string& piece) {
    // Measured in the text view's font (the clear text's glyphs, in secret
    // mode too), without laying the view's own text out again.
    if (piece.empty()) return 0.0f;
    // The last prefix width is the width of the whole piece.
    return m_textView->measurePrefixWidths(piece).back();
}

float TextFieldEntity::widthBefore(int index) {
    // The index is clamped into 0..length(): -3 measures nothing (0), and any index past the end
    // measures the whole text.
    return widthOf(m_text.substr(0, static_cast<size_t>(std::max(0, std::min(index, length())))));
}

// Example for "aé" (bytes 61 C3 A9): index 3 gives i = 2, a continuation byte, so i steps to 1;
// the sequence at 1 is two bytes long, which equals 3 - 1, so 1 is returned.
int TextFieldEntity::previousIndex(int index) const {
    if (index <= 0) return 0;
    int i = std::min(index, length()) - 1;
    // Step back over continuation bytes to the start of the character (at
    // most three: a broken text moves one byte at a time).
    for (int k = 0; k < 3 && i > 0 && isContinuationByte(static_cast<unsigned char>(m_text[i])); ++k) --i;
    // When the sequence found does not end exactly at index (the bytes before it are broken), the
    // step is a single byte: in "a" + A9, index 2 backs up to 0, whose length 1 differs from 2, so
    // 1 is returned.
    if (sequenceLength(m_text, static_cast<size_t>(i)) != static_cast<size_t>(index - i)) return index - 1;
    return i;
}

int TextFieldEntity::nextIndex(int index) const {
    if (index >= length()) return length();
    const size_t n = sequenceLength(m_text, static_cast<size_t>(std::max(0, index)));
    // An invalid byte counts as a one-byte character, so stepping always moves forward and never
    // stalls.
    return index + static_cast<int>(n ? n : 1);
}

int TextFieldEntity::indexAtPointer(ScreenFocusInfo* focus) {
    if (!focus) return m_cursorIndex;
    // x is the pointer's distance from the field's left edge on screen, and positions are scaled
    // by the field's horizontal scale to match.
    const float x = focus->getScrPosition().x - getScrX();
    const float scaleX = getScale().x;
    // One measurement of the whole text gives the width before every
    // position; a character's own width is the step to the next one.
    const std::vector<float> before = m_textView->measurePrefixWidths(m_text);
    // The loop reads before[] at every character start and at length(), so it needs one entry per
    // byte position through the end.
    for (int i = 0; i < length(); i = nextIndex(i)) {
        const float p = (before[static_cast<size_t>(i)] + m_scrollOffset) * scaleX;
        const float c = (before[static_cast<size_t>(nextIndex(i))] - before[static_cast<size_t>(i)]) * scaleX * 0.5f;
        // The pointer lands before a character when it is left of that character's midpoint: a
        // glyph at 10 that is 8 wide gives a midpoint of 14, so x = 13 picks i and x = 15 goes on
        // to the next index.
        if (x <= p + c) return i;
    }
    return length();
}

void TextFieldEntity::setLiveText(const std::string& text) {
    m_text = text;
    m_textView->setText(m_text);
}

void TextFieldEntity::renewMask() {
    // One '*' per byte, so a two-byte character shows as two stars; when there is no mask, nothing
    // happens.
    if (TextEntity* mask = m_maskView.get()) mask->setText(std::string(m_text.size(), '*'));
}

void TextFieldEntity::renewScissor() {
    // The field spans y from -height up to 0, so its bottom-left hot spot sits at the origin; with
    // height 20 and width 200.5 the scissor becomes (0, -20, 201, 0).
    const Rectanglef box(Vector2f(0, -m_fieldHeight), Vector2f(m_fieldWidth, m_fieldHeight));
    m_scissor->setBoundingBox(box);
    m_scissor->setScissorBox(0, static_cast<int>(std::floor(-m_fieldHeight)), static_cast<int>(std::ceil(m_fieldWidth)), 0);
}

// ---- settings ---------------------------------------------------------------------------

void TextFieldEntity::setText(const std::string& text) {
    // Bytes that are no text would stop the view drawing there and fail
    // every measurement of the text: they become U+FFFD here, once.
    const std::string clean = toValidUtf8(text);
    // The committed text is set before applyText, so a later commitText sees no change and nothing
    // is notified.
    m_committedText = clean;
    applyText(clean);
}

// Clamped to 1..255 bytes: 0 becomes 1, and 1000 becomes 255.
void TextFieldEntity::setMaxLength(int length) { m_maxLength = std::max(1, std::min(length, 255)); }

void TextFieldEntity::setFontColor(const Colorf& color) { m_textView->setColor(color); }

void TextFieldEntity::setFieldHeight(float height) {
    m_fieldHeight = height;
    renewScissor();
}

void TextFieldEntity::setFieldWidth(float width) {
    m_fieldWidth = std::max(width, 0.0f);
    renewScissor();
}

void TextFieldEntity::setIsSecret(bool secret) {
    if (secret) {
        // Turning secret mode on twice keeps the first mask.
        if (m_maskView.get()) return;
        TextEntity* mask = new TextEntity();
        mask->setTextAlignment(ETextHorizontalAlignmentLeft);
        mask->setHotSpotType(ETextHotSpotTypeLeftBottom);
        mask->setColor(kTextColor);
        mask->setRespondable(false);
        attachPart(mask, m_textEditingView);
        m_maskView.reset(mask);
        m_textView->setVisible(false);
        // The text view stays in place, hidden, because all measuring still goes through its font.
        m_textView->setConcealed(true);
        if (!m_text.empty()) renewMask();
    } else if (TextEntity* mask = m_maskView.get()) {
        mask->setVisible(false);
        // The mask is an engine part, so it is released before it can be destroyed.
        mask->releaseEnginePart();
        mask->destroy();
        m_maskView.reset();
        m_textView->setConcealed(false);
        m_textView->setVisible(true);
    }
}

// ---- pointer -------------------------------------------------------------------------

void TextFieldEntity::beginMouseSelection(ScreenFocusInfo* focus) {
    // An already active selection keeps its anchor, so the click moves only the cursor end.
    m_cursorIndex = indexAtPointer(focus);
    if (!m_selectionActive) m_anchorIndex = m_cursorIndex;
    m_mouseSelecting = true;
    m_selectionActive = true;
}

void TextFieldEntity::extendMouseSelection(ScreenFocusInfo* focus) {
    // Drag moves are ignored unless a click began one inside this field.
    if (!m_mouseSelecting) return;
    m_cursorIndex = indexAtPointer(focus);
    const float w = widthBefore(m_cursorIndex);
    const float x = w + m_scrollOffset;
    // Past the left edge, the text scrolls so that the cursor sits on the edge, never beyond
    // offset 0; past the right edge, it scrolls by the overshoot: width 200, w 230 and offset 0
    // give offset -30, with the cursor at 200.
    if (x < 0) m_scrollOffset = std::min(0.0f, -w);
    else if (x > m_fieldWidth) m_scrollOffset -= x - m_fieldWidth;
    m_textEditingView->setX(m_scrollOffset);
    m_cursor->setX(w + m_scrollOffset);
    m_selectionBar->setVisible(true);
    updateSelectionBar();
}

void TextFieldEntity::stopSelection() {
    m_mouseSelecting = false;
    m_selectionActive = false;
    m_selectionBar->setVisible(false);
    TextInputHost::get()->callVirtualKeyboardWithFrame(Rectanglef());
}

void TextFieldEntity::requestVirtualKeyboard() { TextInputHost::get()->callVirtualKeyboardWithFrame(Rectanglef()); }

// ---- cursor and selection ------------------------------------------------------------

void TextFieldEntity::placeCursor() {
    const float w = widthBefore(m_cursorIndex);
    const float t = widthOf(m_text);
    // Keeps the cursor from leaving on the left, then closes any gap after the text's end on the
    // right without going past 0: width 200, text 300 and offset -150 give min(0, -100) = -100,
    // while a 150-wide text always returns to 0.
    if (w + m_scrollOffset < 0) m_scrollOffset = std::min(0.0f, -w);
    if (t + m_scrollOffset < m_fieldWidth) m_scrollOffset = std::min(0.0f, m_fieldWidth - t);
    m_cursor->setX(w + m_scrollOffset);
    m_textEditingView->setX(m_scrollOffset);
}

void TextFieldEntity::updateSelectionBar() {
    if (m_cursorIndex == m_anchorIndex) {
        // An empty selection keeps the bar but gives it zero width, so it draws nothing.
        m_selectionBar->setScale(0.0f, -m_fieldHeight);
        return;
    }
    const float c = widthBefore(m_cursorIndex);
    const float a = widthBefore(m_anchorIndex);
    // The 1×1 sprite with hot spot (0, 0) is sized by its scale; a negative width reaches left, so
    // cursor 40 and anchor 10 cover 10..40 of the editing view, whose own x already carries the
    // scroll.
    m_selectionBar->setX(c);
    m_selectionBar->setScale(a - c, -m_fieldHeight);
}

void TextFieldEntity::moveCursorRight(bool keepAnchor) {
    if (m_cursorIndex >= length()) return;
    m_cursorIndex = nextIndex(m_cursorIndex);
    // keepAnchor is the shifted move: the anchor stays put and the selection grows; otherwise the
    // selection collapses onto the cursor.
    if (!keepAnchor) m_anchorIndex = m_cursorIndex;
    placeCursor();
}

void TextFieldEntity::moveCursorLeft(bool keepAnchor) {
    if (m_cursorIndex <= 0) return;
    m_cursorIndex = previousIndex(m_cursorIndex);
    if (!keepAnchor) m_anchorIndex = m_cursorIndex;
    placeCursor();
}

void TextFieldEntity::moveCursorToStart() {
    m_cursorIndex = 0;
    // An active selection keeps its anchor, so the move selects up to the start.
    if (!m_selectionActive) m_anchorIndex = 0;
    m_scrollOffset = 0;
    m_cursor->setX(0);
    m_textEditingView->setX(0);
}

void TextFieldEntity::setCursorOnEnd() {
    m_cursorIndex = length();
    if (!m_selectionActive) m_anchorIndex = length();
    const float t = widthOf(m_text);
    // Only an overflow on the right scrolls; a text that fits keeps the current offset.
    if (t + m_scrollOffset > m_fieldWidth) m_scrollOffset -= t + m_scrollOffset - m_fieldWidth;
    m_textEditingView->setX(m_scrollOffset);
    m_cursor->setX(t + m_scrollOffset);
}

// ---- keys --------------------------------------------------------------------------------

void TextFieldEntity::onKey(QeltKey key, int pressCount, int character) {
    // Keys are ignored while a pointer drag is selecting, so the two cannot move the cursor at
    // once.
    if (!isActive() || pressCount <= 0 || m_mouseSelecting) return;
    if (isVisible()) {
        const int k = key;
        auto repeat = [k](bool shift, int hotkey) { return Hotkey(false, false, shift, hotkey).matchesRepeating(k); };
        auto first = [k](bool ctrl, int hotkey) { return Hotkey(ctrl, false, false, hotkey).matches(k); };
        // The first test that matches wins; keys outside the list fall through to typing.
        if (repeat(false, QELTK_LEFT)) moveCursorLeft(false);
        else if (repeat(true, QELTK_LEFT)) moveCursorLeft(true);
        else if (repeat(false, QELTK_RIGHT)) moveCursorRight(false);
        else if (repeat(true, QELTK_RIGHT)) moveCursorRight(true);
        else if (repeat(false, QELTK_UP)) onScroll(1.0f);
        else if (repeat(false, QELTK_DOWN)) onScroll(-1.0f);
        else if (repeat(false, QELTK_BACKSPACE)) deleteBackward();
        else if (repeat(false, QELTK_DELETE)) deleteForward();
        else if (first(false, QELTK_HOME)) moveCursorToStart();
        else if (first(false, QELTK_END)) setCursorOnEnd();
        else if (first(false, QELTK_ENTER)) finishEditing();
        else if (first(true, QELTK_C)) copySelection();
        else if (first(true, QELTK_V)) pasteClipboard();
        else if (first(true, QELTK_X)) cutSelection();
        else {
            InputDispatcher* input = InputDispatcher::peekInstance();
            // When no dispatcher exists, ctrlOrAlt is false and the character is typed; with Ctrl
            // or Alt held, unbound combinations type nothing.
            const bool ctrlOrAlt = input && (input->isKeyPressed(QELTK_CONTROL) || input->isKeyPressed(QELTK_ALT));
            if (!ctrlOrAlt) insertCharacter(character);
        }
        // Runs after every handled key, so keyboard moves keep the bar in step with the cursor and
        // anchor.
        if (m_selectionActive && !m_selectionBar->isVisible()) m_selectionBar->setVisible(true);
        updateSelectionBar();
    }
    // Passed on even when the field is hidden, in which case no editing happens.
    ControlEntity::onKey(key, pressCount, character);
}

void TextFieldEntity::onScroll(float delta) { ControlEntity::onScroll(delta); }

// ---- editing ---------------------------------------------------------------------------

void TextFieldEntity::insertCharacter(int character) {
    if (!isTypable(character)) return;
    // A selection is removed before the length check, so typing over a selection in a full field
    // still inserts.
    if (hasSelection()) deleteSelection();
    // The maximum counts bytes.
    if (length() >= m_maxLength) return;
    std::string text = m_text;
    text.insert(static_cast<size_t>(m_cursorIndex), 1, static_cast<char>(character));
    // m_text is set before the measuring below, so widthBefore already sees the new character.
    m_text = text;
    ++m_cursorIndex;
    m_anchorIndex = m_cursorIndex;
    const float w = widthBefore(m_cursorIndex);
    // When the new cursor passes the right edge, the text scrolls by the character's width plus up
    // to three following characters, unless that is more than half the field: width 200, c 8 and
    // next 24 give a scroll of 32.
    if (w + m_scrollOffset > m_fieldWidth) {
        const float c = widthOf(std::string(1, static_cast<char>(character)));
        int end = m_cursorIndex;
        for (int k = 0; k < 3 && end < length(); ++k) end = nextIndex(end);
        float n = widthOf(m_text.substr(m_cursorIndex, end - m_cursorIndex));
        if (c + n > m_fieldWidth * 0.5f) n = 0;
        m_scrollOffset -= c + n;
        m_textEditingView->setX(m_scrollOffset);
    }
    m_cursor->setX(w + m_scrollOffset);
    setLiveText(m_text);
    renewMask();
}

void TextFieldEntity::deleteBackward() {
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    if (m_cursorIndex <= 0) return;
    const int start = previousIndex(m_cursorIndex);
    std::string text = m_text;
    text.erase(static_cast<size_t>(start), static_cast<size_t>(m_cursorIndex - start));
    m_cursorIndex = start;
    if (!m_selectionActive) m_anchorIndex = m_cursorIndex;
    setLiveText(text);
    const float w = widthBefore(m_cursorIndex);
    // When the cursor passes the left edge, half a field of text scrolls back into view, never
    // past 0: offset -60 and w 40 give min(0, 40) = 0, putting the cursor at 40.
    if (w + m_scrollOffset < 0) m_scrollOffset = std::min(0.0f, m_scrollOffset + m_fieldWidth * 0.5f);
    m_cursor->setX(w + m_scrollOffset);
    m_textEditingView->setX(m_scrollOffset);
    renewMask();
}

void TextFieldEntity::deleteForward() {
    if (hasSelection()) {
        deleteSelection();
        return;
    }
    if (m_cursorIndex < length()) {
        std::string text = m_text;
        // Removes the whole character after the cursor, whose byte count comes from nextIndex.
        text.erase(static_cast<size_t>(m_cursorIndex), static_cast<size_t>(nextIndex(m_cursorIndex) - m_cursorIndex));
        setLiveText(text);
        renewMask();
        placeCursor();
    } else if (!m_selectionActive) {
        // At the end of the text, with nothing selected, the anchor closes onto the cursor.
        m_anchorIndex = m_cursorIndex;
    }
}

void TextFieldEntity::deleteSelection() {
    const int start = std::min(m_anchorIndex, m_cursorIndex);
    const int count = std::abs(m_anchorIndex - m_cursorIndex);
    std::string text = m_text;
    text.erase(static_cast<size_t>(start), static_cast<size_t>(count));
    setLiveText(text);
    // The scroll restarts from 0, and placeCursor works out the new offset from there.
    m_scrollOffset = 0;
    m_cursorIndex = m_anchorIndex = start;
    m_selectionActive = false;
    renewMask();
    placeCursor();
    updateSelectionBar();
}

void TextFieldEntity::copySelection() {
    // A secret field never hands its clear text to other programs.
    if (!hasSelection() || isSecret()) return;
    const int start = std::min(m_anchorIndex, m_cursorIndex);
    // The indices sit on character boundaries, so the copied bytes hold whole characters.
    TextInputHost::get()->setClipboardText(m_text.substr(start, std::abs(m_anchorIndex - m_cursorIndex)));
}

void TextFieldEntity::cutSelection() {
    // Checked here too, so a cut in a secret field also leaves its text in place.
    if (!hasSelection() || isSecret()) return;
    copySelection();
    deleteSelection();
}

std::string TextFieldEntity::cleanPastedText(const std::string& text) {
    std::string clean;
    clean.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequenceLength(text, i);
        if (n == 0) {
            ++i; // a byte that starts no character is dropped
            continue;
        }
        // Control characters such as newline and tab are dropped; for example, "a" 01 FF "b"
        // becomes "ab".
        if (!isControlCharacter(text, i, n)) clean.append(text, i, n);
        i += n;
    }
    return clean;
}

void TextFieldEntity::pasteClipboard() {
    const std::string clip = cleanPastedText(TextInputHost::get()->getClipboardText());
    const int selected = std::abs(m_anchorIndex - m_cursorIndex);
    // The selection about to be replaced counts as freed room, and a paste that does not fit is
    // refused whole: max 32, length 30, 5 selected and a 6-byte clip give 31, which is accepted.
    // Pasted text does not pass through isTypable.
    if (clip.empty() || length() - selected + static_cast<int>(clip.size()) > m_maxLength) return;
    if (hasSelection()) deleteSelection();
    std::string text = m_text;
    text.insert(static_cast<size_t>(m_cursorIndex), clip);
    // The clip holds whole characters, so the new cursor index lies on a boundary.
    m_cursorIndex += static_cast<int>(clip.size());
    m_anchorIndex = m_cursorIndex;
    setLiveText(text);
    renewMask();
    placeCursor();
}

void TextFieldEntity::applyText(const std::string& text) {
    setLiveText(text);
    m_selectionActive = false;
    m_scrollOffset = 0;
    // Cursor and anchor both go to the end, with no selection left.
    m_cursorIndex = m_anchorIndex = length();
    const float t = widthOf(m_text);
    // A text wider than the field is scrolled so that its end touches the right edge: width 200
    // and text 260 give offset -60.
    if (t > m_fieldWidth) m_scrollOffset = m_fieldWidth - t;
    m_textEditingView->setX(m_scrollOffset);
    m_cursor->setX(t + m_scrollOffset);
    renewMask();
}

bool TextFieldEntity::commitText() {
    if (m_text != m_committedText) {
        m_committedText = m_text;
        // Handlers get a copy, so a handler that calls setText does not change the argument it is
        // reading.
        onValueChange.notify(std::string(m_committedText));
        return true;
    }
    // With no change, the committed text is shown again, which also moves the cursor to the end
    // and clears the selection.
    applyText(m_committedText);
    return false;
}

void TextFieldEntity::finishEditing() {
    // The editing ends whole (the text committed, the cursor at the start,
    // the keyboard hidden), also past a handler that fails.
    PassErrors errors;
    errors.run([this] { commitText(); });
    moveCursorToStart();
    // A handler that moves the keyboard focus on makes this field lose it
    // while it is told: that ends the same editing, which it has heard of.
    {
        const FlagScope finishing(m_finishingEdit);
        if (finishing.entered()) {
            // changed compares with the text at focus gain, not with the previous commit, so a
            // commit made earlier in the same session still counts.
            const bool changed = m_committedText != m_textAtEditStart;
            errors.run([&] { onEditingFinished.notify(changed, std::string(m_committedText)); });
            m_textAtEditStart = m_committedText;
        }
    }
    // Hides the keyboard before any collected failure is rethrown.
    TextInputHost::get()->hideVirtualKeyboard();
    errors.rethrow();
}

// ---- keyboard focus ----------------------------------------------------------------

void TextFieldEntity::onKeyboardFocusGain(ScreenFocusInfo* focus) {
    m_cursor->setVisible(true);
    // Starts the editing session that finishEditing reports on.
    m_textAtEditStart = m_text;
    if (!focus) {
        // Without a pointer position, the whole text is selected, with the cursor at 0 and the
        // anchor at the end, so the next key replaces or extends it.
        moveCursorToStart();
        m_anchorIndex = length();
        m_selectionBar->setVisible(true);
        updateSelectionBar();
        m_mouseSelecting = false;
    }
    TextInputHost::get()->callVirtualKeyboardWithFrame(Rectanglef());
}

void TextFieldEntity::onKeyboardFocusLoss() {
    TextInputHost::get()->hideVirtualKeyboard();
    // The keyboard is hidden again inside finishEditing; the cursor and bar are hidden only after
    // the commit and the notifications.
    finishEditing();
    m_cursor->setVisible(false);
    m_selectionBar->setVisible(false);
}

} // namespace QeltEngine
