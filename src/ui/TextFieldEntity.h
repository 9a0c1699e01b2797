#pragma once
#include "foundation/Notification.h"
#include "scene/WatchedPtr.h"
#include "ui/ControlEntity.h"

#include <string>

struct lua_State;

namespace QeltEngine {

class AnimationEffector;
class ScissorEntity;
class SpriteEntity;
class TextEntity;

// The single-line text input: an editable text clipped to the field's
// rectangle, a blinking cursor, a selection bar and, in secret mode, a mask
// of one "*" per byte. Positions and lengths count bytes of the UTF-8 text;
// editing steps over whole characters so the text never splits one. Keys
// arrive through the keyboard-focus chain of the field's window.
class TextFieldEntity : public ControlEntity {
public:
    TextFieldEntity();
    ~TextFieldEntity() override;

    void onKeyboardFocusGain(ScreenFocusInfo* focus) override;
    void onKeyboardFocusLoss() override;
    void onKey(QeltKey key, int pressCount, int character) override;
    void onScroll(float delta) override;

    // The committed text too; fires nothing.
    void setText(const std::string& text);
    // The live text.
    const std::string& getText() const;
    void setMaxLength(int length);
    int getMaxLength() const { return m_maxLength; }
    TextEntity* getTextView() const { return m_textView; }
    void setFontColor(const Colorf& color);
    void setFieldHeight(float height);
    void setFieldWidth(float width);
    float getFieldWidth() const { return m_fieldWidth; }
    float getFieldHeight() const { return m_fieldHeight; }
    void setScrollRatio(float ratio) { m_scrollRatio = ratio; }
    void setCtrlScrollRatio(float ratio) { m_ctrlScrollRatio = ratio; }
    void setIsSecret(bool secret);
    bool isSecret() const { return m_maskView.get() != nullptr; }
    void moveCursorRight(bool keepAnchor);
    void moveCursorLeft(bool keepAnchor);
    void setCursorOnEnd();
    void stopSelection();

    int getCursorIndex() const { return m_cursorIndex; }
    int getAnchorIndex() const { return m_anchorIndex; }
    bool isSelectionActive() const { return m_selectionActive; }
    float getScrollOffset() const { return m_scrollOffset; }
    TextEntity* getCursor() const { return m_cursor; }
    TextEntity* getMaskView() const { return m_maskView.get(); }
    SpriteEntity* getSelectionBar() const { return m_selectionBar; }

    // Keeps what a single-line field may hold of outside text: whole, valid
    // UTF-8 characters, without control characters.
    static std::string cleanPastedText(const std::string& text);

    static void registerLua(lua_State* L);

    // The new text, when an edit is committed with a change.
    Notification<void(const std::string&)> onValueChange{"onValueChange"};
    // (changed since editing started, text) whenever editing ends.
    Notification<void(bool, const std::string&)> onEditingFinished{"onEditingFinished"};

private:
    int length() const;
    float widthOf(const std::string& piece);
    float widthBefore(int index);
    int indexAtPointer(ScreenFocusInfo* focus);
    // The byte index one character before / after `index`.
    int previousIndex(int index) const;
    int nextIndex(int index) const;
    void setLiveText(const std::string& text);
    void renewMask();
    void renewScissor();

    void beginMouseSelection(ScreenFocusInfo* focus);
    void extendMouseSelection(ScreenFocusInfo* focus);
    void requestVirtualKeyboard();
    void placeCursor();
    void updateSelectionBar();
    void insertCharacter(int character);
    void deleteBackward();
    void deleteForward();
    void deleteSelection();
    void copySelection();
    void cutSelection();
    void pasteClipboard();
    void moveCursorToStart();
    void applyText(const std::string& text);
    bool commitText();
    void finishEditing();
    bool hasSelection() const { return m_cursorIndex != m_anchorIndex; }

    ScissorEntity* m_scissor = nullptr;
    RenderedObject* m_textEditingView = nullptr;
    TextEntity* m_cursor = nullptr;
    TextEntity* m_textView = nullptr;
    WatchedPtr<TextEntity> m_maskView;
    SpriteEntity* m_selectionBar = nullptr;
    bool m_selectionActive = false;
    bool m_mouseSelecting = false;
    // onEditingFinished is being notified.
    bool m_finishingEdit = false;
    int m_anchorIndex = 0;
    int m_cursorIndex = 0;
    int m_maxLength = 32;
    float m_fieldWidth = 200.0f;
    float m_fieldHeight = 0.0f;
    float m_scrollOffset = 0.0f;
    float m_scrollRatio = 1.0f;
    float m_ctrlScrollRatio = 1.0f;
    std::string m_committedText;
    std::string m_textAtEditStart;
    // The live text: the text view holds it except while a piece is measured.
    std::string m_text;
};

} // namespace QeltEngine
