#pragma once
#include "foundation/Colorf.h"
#include "foundation/Notification.h"
#include "foundation/RefCounted.h"
#include "resources/Font.h"
#include "scene/RenderedObject.h"
#include "scene/WatchedPtr.h"

#include <string>
#include <vector>

struct lua_State;

namespace QeltEngine {

// One line of the credits: a text or an added entity (a child of the roll's
// content node) and its kind (0 person, 1 section, 2 entity). The roll keeps
// its own copy and watches the entity, so a line destroyed by a script is
// skipped instead of written to.
struct CreditsField {
    CreditsField() = default;
    CreditsField(RenderedObject* e, int k) : entity(e), kind(k) {}
    WatchedPtr<RenderedObject> entity;
    int kind = 0;
};

// A vertical list of section titles, names and entities, clipped to an area
// and scrolled upwards for ever; onSlideEnd fires at the end of each pass.
class Credits : public RenderedObject {
public:
    enum FieldKind { Person = 0, Section = 1, EntityItem = 2 };

    Credits();
    ~Credits() override;

    void update(float dt) override;

    virtual void addField(const CreditsField& field);
    virtual void addPerson(const std::string& text);
    virtual void addSection(const std::string& text);
    virtual void addEntity(RenderedObject* entity);
    virtual void layoutFields();

    void setPersonIndent(float v) { m_personIndent = v; }
    void setSectionIndent(float v) { m_sectionIndent = v; }
    void setEntityIndent(float v) { m_entityIndent = v; }
    void setPersonTextHeight(float v) { m_personTextHeight = v; }
    void setSectionTextHeight(float v) { m_sectionTextHeight = v; }
    void setPersonColor(const Colorf& c) { m_personColor = c; }
    void setSectionColor(const Colorf& c) { m_sectionColor = c; }
    void setPersonFont(Font* font) { m_personFont = font; }
    void setSectionFont(Font* font) { m_sectionFont = font; }
    void setSpeed(float speed) { m_speed = speed; }
    void setAreaSize(int width, int height);
    float getCreditsHeight() const { return m_creditsHeight; }
    float getScroll() const { return m_scroll; }
    RenderedObject* getContent() const { return m_content.get(); }
    const std::vector<CreditsField>& getFields() const { return m_fields; }

    static void registerLua(lua_State* L);

    Notification<void()> onSlideEnd{"onSlideEnd"};

private:
    RenderedObject* addText(const std::string& text, const char* name, float height, int kind);

    std::vector<CreditsField> m_fields;
    WatchedPtr<RenderedObject> m_content;
    float m_scroll = 0;
    float m_speed = 2.0f;
    float m_creditsHeight = 0;
    Vector2f m_areaSize{100, 100};
    bool m_layoutDirty = false;
    float m_personIndent = 0;
    float m_sectionIndent = 0;
    float m_entityIndent = 0;
    float m_personTextHeight = 14;
    float m_sectionTextHeight = 14;
    Colorf m_personColor{1, 1, 1, 1};
    Colorf m_sectionColor{1, 1, 1, 1};
    RefPtr<Font> m_personFont;
    RefPtr<Font> m_sectionFont;
};

} // namespace QeltEngine
