#pragma once

namespace QeltEngine {

// Entity kinds answered by Entity::isOfKind: a class answers its own kind and
// every kind of its bases.
enum QeltKind : int {
    QELT_KIND_ENTITY = 0,
    QELT_KIND_RENDERED_OBJECT = 1,
    QELT_KIND_SPRITE_ENTITY = 2,
    QELT_KIND_TEXT_ENTITY = 3,
    QELT_KIND_RTT_OBJECT = 4,
    QELT_KIND_COMPOSITION_ELEMENT = 5,
    QELT_KIND_COMPOSITION_CONTAINER = 6,
    QELT_KIND_VIDEO_ENTITY = 7,
    QELT_KIND_AUDIO_TRACK = 8,
    QELT_KIND_ENTITY_3D = 9,
    QELT_KIND_RENDERED_OBJECT_3D = 10,
    QELT_KIND_LIGHT = 11,
    QELT_KIND_CAMERA = 12,
};

} // namespace QeltEngine
