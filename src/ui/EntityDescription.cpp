/*
 * Builds the multi-line text that describes one entity by appending fixed sections in a set order:
 * identity first, then the active, respondable and visible flags with the ancestor that causes
 * each, then rendering details for rendered objects. After those come lines for specific kinds:
 * audio volume, sprite or video details, transform, text layout and the button rect. Each helper
 * appends to one shared output string, and separator lines split the sections. The three
 * find…Ancestor functions share one parent-chain walk, and describeFlags uses them.
 */
#include "ui/EntityDescription.h"

#include "audio/IAudioTrack.h"
#include "media/VideoEntity.h"
#include "resources/BitmapFont.h"
#include "resources/Font.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene/Entity.h"
#include "scene/QeltKind.h"
#include "scene/RenderedObject.h"
#include "scene/SpriteEntity.h"
#include "scene/TextEntity.h"
#include "ui/ButtonEntity.h"

#include <boost/format.hpp>
#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <typeinfo>

namespace QeltEngine {

namespace {

const char* const kSeparator = "----------------------------------------\n";

// False prints as upper-case NO, like the other negative flag lines.
const char* yesNo(bool value) { return value ? "yes" : "NO"; }

// The names of the few enum values the description shows; an unexpected
// value is shown as its number.
std::string nameOf(int value, const char* const* names, int count) {
    // Negative or past-the-end values fall back to their number, so names[value] is read only in
    // range; e.g. wrap mode 5 with count 2 prints "5".
    if (value >= 0 && value < count) return names[value];
    return std::to_string(value);
}

// Each table is indexed by the enum's integer value, and every call passes that table's length as
// count.
const char* const kWrapModes[] = {"ETextureWrapModeClamp", "ETextureWrapModeRepeat"};
const char* const kMinFilters[] = {"ETextureFilteringMinNearest", "ETextureFilteringMinLinear"};
const char* const kMagFilters[] = {"ETextureFilteringMagNearest", "ETextureFilteringMagLinear"};
const char* const kAlignments[] = {"Left", "Center", "Right", "Justify"};
// Nine entries, with the horizontal part varying fastest within each vertical row; describeText
// passes 9.
const char* const kHotSpotTypes[] = {"Left / Top",    "Center / Top",    "Right / Top",
                                     "Left / Center", "Center / Center", "Right / Center",
                                     "Left / Bottom", "Center / Bottom", "Right / Bottom"};

// Climbs from entity through getParent and returns the first entity for which passes is false; a
// null start returns null at once.
template <class Test>
Entity* firstFailing(Entity* entity, Test passes) {
    for (Entity* e = entity; e; e = e->getParent())
        if (!passes(e)) return e;
    return nullptr;
}

void describeIdentity(Entity* e, std::string& out) {
    const std::string& name = e->getName();
    // The id users see everywhere (handles, logs) is the low 32 bits.
    out += (boost::format("Name = '%1%'  (ID %2%)\n") % (name.empty() ? std::string("[anonymous]") : name) %
            static_cast<uint32_t>(e->getObjectId()))
               .str();
    out += (boost::format("Type = %1%\n") % EntityDescription::typeName(*e)).str();
    out += (boost::format("Order = %1%\n") % e->getOrder()).str();
    // The order parent line appears only when one is set, and it is shown as its full names chain.
    if (Entity* orderParent = e->getOrderParent())
        out += (boost::format("Order parent = %1%\n") % orderParent->getNamesChain(false)).str();
    out += kSeparator;
}

void describeFlags(Entity* e, std::string& out) {
    // The entity's own flag comes first, so the chain search starts at the parent and never names
    // e as its own cause.
    if (!e->isActive()) {
        out += "Active = NO\n";
    } else if (Entity* a = findInactiveAncestor(e->getParent())) {
        out += (boost::format("Active = NO  (because of '%1%')\n") % a->getName()).str();
    } else {
        out += "Active = yes\n";
    }

    // Here the search starts at e itself, so r == e means its own flag is off, and any other
    // result names the ancestor.
    Entity* r = findNonRespondableAncestor(e);
    if (!r) out += "Respondable = yes\n";
    else if (r == e) out += "Respondable = NO\n";
    else out += (boost::format("Respondable = NO  (because of '%1%')\n") % r->getName()).str();

    Entity* v = findInvisibleAncestor(e);
    if (!v) out += "Visible = yes\n";
    else if (v == e) out += "Visible = NO\n";
    else out += (boost::format("Visible = NO  (because of '%1%')\n") % v->getName()).str();

    // The line appears only when the flag is set, and the parent note looks only at the direct
    // parent.
    if (e->shouldHoldFocus()) {
        Entity* p = e->getParent();
        out += (p && p->shouldHoldFocus()) ? "shouldHoldFocus = YES  (because of parent)\n"
                                           : "shouldHoldFocus = YES\n";
    }
    out += (boost::format("Sends events to parent = %1%\n") % yesNo(e->isSendingEventsToParent())).str();
    out += (boost::format("Listen events from children = %1%\n") % yesNo(e->isHandlingChildEvents())).str();
    out += kSeparator;
}

void describeRendered(RenderedObject* r, std::string& out) {
    // The texture lines and their separator appear only when a texture is set.
    if (Texture* texture = r->getTexture()) {
        out += (boost::format("Texture path = '%1%'\n") % texture->getRelativePath()).str();
        out += (boost::format("Texture alpha test = %1%\n") % (r->isHitAlphaTested() ? "YES" : "NO")).str();
        // Out-of-range modes print as their number through nameOf.
        out += (boost::format("Texture wrap mode = %s\n") % nameOf(r->getTextureWrapMode(), kWrapModes, 2)).str();
        out += (boost::format("Texture min filtering mode = %s\n") %
                nameOf(r->getTextureMinFilteringMode(), kMinFilters, 2))
                   .str();
        out += (boost::format("Texture mag filtering mode = %s\n") %
                nameOf(r->getTextureMagFilteringMode(), kMagFilters, 2))
                   .str();
        out += kSeparator;
    }
    const float own = r->getOpacity();
    RenderedObject* parent = r->getRenderedParent();
    // Screen opacity is own opacity times the rendered parent's screen opacity; e.g. 0.5 under a
    // parent at 0.8 prints 0.50 => 0.40, while no parent or an equal product gives one combined
    // line.
    const float screen = parent ? own * parent->getScrOpacity() : own;
    if (screen == own) out += (boost::format("opacity = scrOpacity = %.2f\n") % own).str();
    else out += (boost::format("Opacity = %.2f   =>   scrOpacity = %.2f\n") % own % screen).str();
    const Vector2f scr = r->getScrPosition();
    out += (boost::format("Pos = %.0f, %.0f    =>  scrPos = %.0f, %.0f\n") % r->getX() % r->getY() % scr.x %
            scr.y)
               .str();
    out += (boost::format("HotSpot = %.0f, %.0f\n") % static_cast<int>(r->getHotSpot().x) %
            static_cast<int>(r->getHotSpot().y))
               .str();
}

// Sprites that are not VideoEntity get only the size line; a video adds FPS, time, alpha, loop,
// edges, paths and playing state.
void describeVideo(SpriteEntity* sprite, std::string& out) {
    VideoEntity* video = dynamic_cast<VideoEntity*>(sprite);
    if (!video) {
        out += (boost::format("Size = %.0fx%.0f\n") % sprite->getSize().x % sprite->getSize().y).str();
        return;
    }
    out += (boost::format("Size = %.0fx%.0f\n") % video->getSize().x % video->getSize().y).str();
    out += (boost::format("FPS = %.0f\n") % video->getFPS()).str();
    out += (boost::format("Time = %.2f / %.2f\n") % video->getTimePosition() % video->getDuration()).str();
    out += (boost::format("Alpha channel = %s\n") % (video->isAlphaChannel() ? "yes" : "no")).str();
    out += (boost::format("Looped = %s\n") % (video->isLooped() ? "yes" : "no")).str();
    const int softX = static_cast<int>(video->getSoftEdgesSize().x);
    const int softY = static_cast<int>(video->getSoftEdgesSize().y);
    // Soft edges are truncated to whole pixels before the zero check, so 0.4 x 0.4 prints No soft
    // edges.
    if (softX == 0 && softY == 0) out += "No soft edges\n";
    else out += (boost::format("Soft edges size = %dx%d\n") % softX % softY).str();
    out += (boost::format("Path = '%s'\n") % video->getPath()).str();
    if (video->getSoundPath().empty()) out += "No sound\n";
    else out += (boost::format("Sound path = '%s'\n") % video->getSoundPath()).str();
    out += (boost::format("Playing now = %s\n") % (video->isPlaying() ? "yes" : "no")).str();
}

void describeTransform(RenderedObject* r, std::string& out) {
    const Vector2f& scale = r->getScale();
    // Scale and rotation lines are left out at 1 and 0; a uniform scale prints one number instead
    // of a pair.
    if (scale.x != 1 || scale.y != 1) {
        if (scale.x == scale.y) out += (boost::format("Scale = %.2f\n") % scale.x).str();
        else out += (boost::format("Scale = %.2fx%.2f\n") % scale.x % scale.y).str();
    }
    if (r->getRotationDeg() != 0) out += (boost::format("Rotation = %.2f\n") % r->getRotationDeg()).str();
    // The box comes from updateBoundingBox, and its size is truncated to whole units.
    const Rectanglef& box = r->updateBoundingBox();
    out += (boost::format("Bounding box size = %1%x%2%\n") % static_cast<int>(box.getWidth()) %
            static_cast<int>(box.getHeight()))
               .str();
}

void describeText(TextEntity* t, std::string& out) {
    out += (boost::format("<text>\n%1%\n</text>\n") % t->getText()).str();
    out += (boost::format("Letters indent = %1%\n") % t->getLettersIndent()).str();
    out += (boost::format("Lines indent = %1%\n") % t->getLinesIndent()).str();
    out += (boost::format("Font size = %1%\n") % t->getFontSize()).str();
    // The mesh is recalculated before the bounds are read.
    t->recalculateMesh();
    const Vector2f bounds = t->getBounds();
    const int w = static_cast<int>(bounds.x);
    const int h = static_cast<int>(bounds.y);
    // A zero on an axis drops that axis from the line; e.g. bounds 300x0 print Formatting width <=
    // 300.
    if (w == 0 && h == 0) out += "Formatting bounds = none\n";
    else if (w == 0) out += (boost::format("Formatting height <= %1%\n") % h).str();
    else if (h == 0) out += (boost::format("Formatting width <= %1%\n") % w).str();
    else out += (boost::format("Formatting size <= %1%x%2%\n") % w % h).str();
    Font* font = t->getFont();
    ResourceManager* resources = ResourceManager::peekInstance();
    // A null font and the resource manager's system font both print as [SYSTEM]; without a
    // resource manager only a null font counts.
    const bool system =
        !font || (resources && resources->getSystemFont() == font);
    if (system) out += "Font = [SYSTEM]\n";
    else out += (boost::format("Font path = '%1%'\n") % font->getRelativePath()).str();
    out += (boost::format("Horizontal alignment = %1%\n") % nameOf(t->getTextAlignment(), kAlignments, 4)).str();
    out += (boost::format("Hotspot type = %1%\n") % nameOf(t->getHotSpotType(), kHotSpotTypes, 9)).str();
}

void describeButton(ButtonEntity* b, std::string& out) {
    // Without an active rect this note is the button's only line.
    if (!b->hasActiveRect()) {
        out += "Active rect not defined\n";
        return;
    }
    const Rectanglef& rect = b->getActiveRect();
    out += (boost::format("Active rect = %.0fx%0.f\n") % rect.getWidth() % rect.getHeight()).str();
}

} // namespace

Entity* findInactiveAncestor(Entity* entity) {
    return firstFailing(entity, [](Entity* e) { return e->isActive(); });
}

Entity* findNonRespondableAncestor(Entity* entity) {
    return firstFailing(entity, [](Entity* e) { return e->isRespondable(); });
}

Entity* findInvisibleAncestor(Entity* entity) {
    return firstFailing(entity, [](Entity* e) { return e->isVisible(); });
}


// The run-time type name is demangled when the ABI call succeeds, else the raw name is kept; the
// demangled buffer comes from malloc, so it is released with free, which also accepts the null of
// a failed call.
std::string EntityDescription::typeName(const Entity& entity) {
    const char* raw = typeid(entity).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = (status == 0 && demangled) ? demangled : raw;
    std::free(demangled);
    static const std::string kClass = "class ";
    static const std::string kNamespace = "QeltEngine::";
    // A leading "class " is stripped first, then the namespace prefix, each only at the very
    // start, so names nested inside template arguments keep theirs.
    if (name.compare(0, kClass.size(), kClass) == 0) name.erase(0, kClass.size());
    if (name.compare(0, kNamespace.size(), kNamespace) == 0) name.erase(0, kNamespace.size());
    return name;
}

std::string EntityDescription::describe(Entity* e) {
    std::string out;
    // A null entity yields an empty string.
    if (!e) return out;
    describeIdentity(e, out);
    describeFlags(e, out);

    RenderedObject* rendered = dynamic_cast<RenderedObject*>(e);
    if (rendered) describeRendered(rendered, out);
    // This separator is written for every entity, after the rendered block when there is one.
    out += kSeparator;

    // The kind check and the cast must both succeed before the volume line is written.
    if (e->isOfKind(QELT_KIND_AUDIO_TRACK)) {
        if (IAudioTrack* track = dynamic_cast<IAudioTrack*>(e))
            out += (boost::format("Volume = %f\n") % track->getVolume()).str();
    }
    // The kind flag picks the video layout; other sprites get size, grid and frame counts.
    if (SpriteEntity* sprite = dynamic_cast<SpriteEntity*>(e)) {
        if (e->isOfKind(QELT_KIND_VIDEO_ENTITY)) {
            describeVideo(sprite, out);
        } else {
            out += (boost::format("Size = %.0fx%.0f\n") % sprite->getSize().x % sprite->getSize().y).str();
            out += (boost::format("Cols/rows = %dx%d\n") % sprite->getCols() % sprite->getRows()).str();
            out += (boost::format("Frame = %d / %d\n") % sprite->getFrame() % sprite->getFramesCount()).str();
        }
    }
    // The transform follows the kind lines, and the text and button lines are checked separately
    // after it.
    if (rendered) describeTransform(rendered, out);
    if (TextEntity* text = dynamic_cast<TextEntity*>(e)) describeText(text, out);
    if (ButtonEntity* button = dynamic_cast<ButtonEntity*>(e)) describeButton(button, out);
    return out;
}

} // namespace QeltEngine
