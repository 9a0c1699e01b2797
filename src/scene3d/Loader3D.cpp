#include "scene3d/Loader3D.h"

#include "foundation/Log.h"
#include "render/RenderSystem.h"
#include "resources/ResourceManager.h"
#include "resources/Texture.h"
#include "scene3d/Animation.h"
#include "scene3d/Camera.h"
#include "scene3d/QeltModel.h"
#include "scene3d/RenderedObject3D.h"
#include "scene3d/Skeleton.h"
#include "scene3d/Surface3D.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace QeltEngine {

namespace {

constexpr float kPi = 3.1415927f;

Vector3 degrees(const Vector3& radians) {
    return Vector3(radians.x * 180 / kPi, radians.y * 180 / kPi, radians.z * 180 / kPi);
}

const std::string kNoParent = "-none-";
const std::string kBoneParent = "--bone--";

} // namespace

Skeleton* Loader3D::buildSkeleton(const QeltMesh& mesh) {
    if (!mesh.skeleton) return nullptr;
    Skeleton* skeleton = new Skeleton();
    for (const QeltBone& record : mesh.skeleton->bones) {
        Bone* bone = skeleton->addBone();
        bone->name = record.name;
        bone->id = record.id;
        bone->parentId = record.parentId;
        bone->position = record.position;
        bone->rotation = degrees(record.rotation);
        bone->scale = record.scale;
        bone->useTRS = true;
        bone->bindMatrix = record.bindMatrix;
    }
    skeleton->linkBones();
    return skeleton;
}

RenderedObject3D* Loader3D::buildObject(const QeltMesh& mesh) {
    RenderedObject3D* object = new RenderedObject3D();
    object->setName(mesh.name);
    object->setPosition(mesh.position);
    object->setRotation(degrees(mesh.rotation));
    object->setScale(mesh.scale);
    object->setColor(mesh.color[0], mesh.color[1], mesh.color[2], 1);
    object->setOpacity(mesh.opacity);

    Surface3D* surface = new Surface3D(object);
    surface->vertices.reserve(mesh.vertices.size());
    bool influenced = false;
    for (const QeltVertex& v : mesh.vertices) {
        surface->vertices.push_back(v.vertex);
        influenced = influenced || !v.boneIds.empty();
    }
    if (influenced)
        for (const QeltVertex& v : mesh.vertices)
            surface->addVertexInfluences(v.boneIds.data(), v.weights.data(), v.boneIds.size());
    surface->indices = mesh.indices;
    object->addSurface(surface);

    if (!mesh.textures.empty()) {
        RenderSystem* rs = getRenderSystem();
        if (rs) rs->setMipmapsEnabled(true);
        RefPtr<Texture> texture = ResourceManager::getInstance()->getTexture(mesh.textures[0], true);
        if (rs) rs->setMipmapsEnabled(false);
        surface->setTexture(texture.get());
    }
    surface->computeNormals();
    object->setSkeleton(buildSkeleton(mesh));
    return object;
}

std::vector<std::pair<RenderedObject3D*, std::string>> Loader3D::getParentNames() const {
    std::vector<std::pair<RenderedObject3D*, std::string>> names;
    names.reserve(m_parentNames.size());
    for (const auto& entry : m_parentNames) names.emplace_back(entry.first.get(), entry.second);
    return names;
}

RenderedObject3D* Loader3D::load(const std::string& path) {
    m_parentNames.clear();
    // Built in a list of this call's own: a texture loaded at once below can
    // run script handlers, and one may load another model with this loader.
    std::vector<std::pair<WatchedPtr<RenderedObject3D>, std::string>> parentNames;
    QeltModel model;
    if (!QeltModel::load(path, model)) return nullptr;

    RenderedObject3D* root = new RenderedObject3D();
    root->setName("rootObj3D");
    for (const auto& mesh : model.meshes) {
        RenderedObject3D* object = buildObject(*mesh);
        const std::string& parent = mesh->parentName;
        parentNames.emplace_back(WatchedPtr<RenderedObject3D>(object),
                                 parent.find(kNoParent) != std::string::npos ? std::string() : parent);
    }

    // Links in file order. A parent chain that would come back to the mesh
    // itself is refused: in each loop the mesh first in the file goes under
    // the root instead, which breaks the loop for the others. Parents are
    // found by name through a map (the first mesh of a name), and each loop
    // is found in one walk over the parent links, so files of many meshes
    // load in time linear in their size.
    const std::size_t count = parentNames.size();
    std::unordered_map<std::string, std::size_t> byName;
    byName.reserve(count);
    for (std::size_t j = 0; j < count; ++j) byName.emplace(parentNames[j].first.get()->getName(), j);
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> parents(count, kNone);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = parentNames[i].second;
        if (name.empty() || name == kBoneParent) continue;
        auto found = byName.find(name);
        if (found != byName.end()) parents[i] = found->second;
    }
    std::vector<bool> refused(count, false);
    std::vector<std::size_t> walkOf(count, kNone);   // which walk first reached the mesh
    for (std::size_t start = 0; start < count; ++start) {
        std::size_t at = start;
        while (at != kNone && walkOf[at] == kNone) {
            walkOf[at] = start;
            at = parents[at];
        }
        if (at == kNone || walkOf[at] != start) continue;   // ended, or met an earlier walk
        // This walk came back to a mesh of its own: a loop. Its first mesh
        // in file order is refused.
        std::size_t first = at;
        for (std::size_t k = parents[at]; k != at; k = parents[k]) first = std::min(first, k);
        refused[first] = true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        RenderedObject3D* object = parentNames[i].first.get();
        const std::string& name = parentNames[i].second;
        if (name == kBoneParent) continue;
        Entity* target = root;
        if (parents[i] != kNone) {
            if (refused[i]) {
                Log::writeError("3D model '%s': mesh '%s' cannot have '%s' as its parent (a cycle); it goes under the root.",
                                path.c_str(), object->getName().c_str(), name.c_str());
            } else {
                target = parentNames[parents[i]].first.get();
            }
        }
        object->attachTo(target);
    }
    m_parentNames = std::move(parentNames);

    for (const auto& record : model.cameras) {
        Camera* camera = new Camera();
        camera->setName(record->name);
        camera->setPosition(record->position);
        camera->setRotation(record->rotation);
        camera->setPerspectiveProjection(record->fov, record->zNear, record->zFar);
        camera->attachTo(root);
    }
    return root;
}

RenderedObject3D* Loader3D::loadObject(const std::string& path, const std::string& name) {
    QeltModel model;
    if (!QeltModel::load(path, model) || model.meshes.empty()) return nullptr;
    for (const auto& mesh : model.meshes)
        if (name.empty() || mesh->name == name) return buildObject(*mesh);
    return nullptr;
}

Animation* Loader3D::loadAnimation(const std::string& path) {
    QeltModel model;
    if (!QeltModel::loadAnimation(path, model) || !model.animation) return nullptr;
    Animation* animation = new Animation();
    for (const QeltAnimationTrack& record : model.animation->tracks) {
        AnimationTrack* track = new AnimationTrack(record.boneName);
        for (const QeltAnimationKey& key : record.keys) track->addKey(key.matrix);
        animation->addTrack(track);
    }
    return animation;
}

} // namespace QeltEngine
