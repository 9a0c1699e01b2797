/*
 * Builds a scrolling credits roll. Person and section lines become text entities through addText,
 * and addEntity takes existing entities; each of them becomes a field under one content object and
 * marks the layout dirty. The next update stacks the fields one after another and records their
 * total height. Each update then moves the content by the scroll offset, and once the whole roll
 * has passed the area it starts again from the start and notifies onSlideEnd.
 */
#include "scene/Credits.h"

#include "scene/EntityManager.h"
#include "scene/TextEntity.h"

namespace QeltEngine {

Credits::Credits() {
    RenderedObject* content = new RenderedObject();
    m_content.reset(content);
    EntityManager::attach(content, this);
    setName("CreditsEntity");
    setAreaSize(100, 100);
}

Credits::~Credits() = default;

void Credits::setAreaSize(int width, int height) {
    m_areaSize = Vector2f(static_cast<float>(width), static_cast<float>(height));
    // The clip box is centred on the roll's origin and uses integer halves: a width of 101 gives
    // -50 to 50.
    setScissorBox(-(width / 2), -(height / 2), width / 2, height / 2);
    // The roll starts half the area height from the centre: a height of 100 gives 50.
    m_scroll = static_cast<float>(height) * 0.5f;
}

void Credits::addField(const CreditsField& field) { m_fields.push_back(field); }

RenderedObject* Credits::addText(const std::string& text, const char* name, float height, int kind) {
    TextEntity* line = new TextEntity();
    line->setName(name);
    line->setText(text);
    line->setFontSize(height);
    // Lines go under the content object, or under the roll itself when there is none.
    EntityManager::attach(line, m_content.get() ? m_content.get() : this);
    line->recalculateMesh();
    addField(CreditsField(line, kind));
    m_layoutDirty = true;
    return line;
}

void Credits::addPerson(const std::string& text) { addText(text, "personText", m_personTextHeight, Person); }

void Credits::addSection(const std::string& text) { addText(text, "sectionText", m_sectionTextHeight, Section); }

void Credits::addEntity(RenderedObject* entity) {
    if (!entity) return;
    RenderedObject* holder = m_content.get() ? m_content.get() : this;
    EntityManager::attach(entity, holder);
    // A move the manager refused (the roll itself or one of its parents, a
    // locked entity; its row says why) leaves the entity where it was: it
    // is no line, and the layout must not move or colour it.
    if (entity->getParent() != holder) return;
    addField(CreditsField(entity, EntityItem));
    m_layoutDirty = true;
}

void Credits::layoutFields() {
    // Each live field adds its indent and then its scaled height, and is placed at its centre: an
    // indent of 5 and a height of 20 put it at 15, and the next field starts at 25.
    float y = 0;
    for (const CreditsField& field : m_fields) {
        // A line that a script destroyed has left the list.
        RenderedObject* e = field.entity.get();
        if (!e || e->isDestroyRequested()) continue;
        float indent = m_entityIndent;
        Colorf color(1, 1, 1, 1);
        if (field.kind == Person || field.kind == Section) {
            const bool person = field.kind == Person;
            indent = person ? m_personIndent : m_sectionIndent;
            color = person ? m_personColor : m_sectionColor;
            if (TextEntity* text = dynamic_cast<TextEntity*>(e)) {
                text->setFont(person ? m_personFont.get() : m_sectionFont.get());
                text->setFontSize(person ? m_personTextHeight : m_sectionTextHeight);
                text->recalculateMesh();
            }
        }
        y += indent;
        const float h = e->updateBoundingBox().getHeight() * e->getScale().y;
        y += h / 2;
        e->setY(y);
        e->setWorldMatrixDirty(true);
        e->setChanged(true);
        e->setColor(color);
        y += h / 2;
    }
    // The total height that update compares against to decide when the roll has passed.
    m_creditsHeight = y;
    m_layoutDirty = false;
}

void Credits::update(float dt) {
    if (m_layoutDirty) layoutFields();
    // The offset drops by ten times speed times dt: a speed of 2 and a dt of 0.5 move it 10 units.
    m_scroll -= m_speed * dt * 10;
    // The roll wraps once the offset falls below the negative sum of the roll height and half the
    // area: a roll 300 high in an area 100 high wraps below -350 and restarts at 50.
    if (m_scroll < -m_creditsHeight - m_areaSize.y / 2) {
        m_scroll = m_areaSize.y / 2;
        onSlideEnd.notify();
    }
    if (RenderedObject* content = m_content.get()) {
        content->setY(m_scroll);
        content->setWorldMatrixDirty(true);
        content->setChanged(true);
    }
}

} // namespace QeltEngine
