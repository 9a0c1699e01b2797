/*
 * Installs into EntityDescription a reader that fills VideoFacts from an entity that is a
 * VideoEntity, so descriptions can report playback state without including the media layer.
 */
#include "app/VideoEntityReader.h"

#include "media/VideoDecoder.h"
#include "media/VideoEntity.h"
#include "ui/EntityDescription.h"

namespace QeltEngine {

void installVideoEntityReader() {
    EntityDescription::setVideoFactsReader([](Entity* entity, VideoFacts& facts) {
        VideoEntity* video = dynamic_cast<VideoEntity*>(entity);
        // A null entity or any other entity class fails the cast: false, with facts left
        // untouched.
        if (!video) return false;
        facts.size = video->getSize();
        facts.fps = video->getFPS();
        facts.timePosition = video->getTimePosition();
        facts.duration = video->getDuration();
        facts.alphaChannel = video->isAlphaChannel();
        facts.looped = video->isLooped();
        facts.softEdgesSize = video->getSoftEdgesSize();
        facts.path = video->getPath();
        facts.soundPath = video->getSoundPath();
        facts.playing = video->isPlaying();
        return true;
    });
}

} // namespace QeltEngine
