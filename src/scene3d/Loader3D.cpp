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

RenderedObject3D* Loader3D::load(const std::string& path) {
    m_parentNames.clear();
    QeltModel model;
    if (!QeltModel::load(path, model)) return nullptr;

    RenderedObject3D* root = new RenderedObject3D();
    root->setName("rootObj3D");
    for (const auto& mesh : model.meshes) {
        RenderedObject3D* object = buildObject(*mesh);
        const std::string& parent = mesh->parentName;
        m_parentNames.emplace_back(object, parent.find(kNoParent) != std::string::npos ? std::string() : parent);
    }

    // Links in file order. A parent chain that would come back to the mesh
    // itself is refused: the mesh goes under the root instead.
    std::vector<RenderedObject3D*> parents(m_parentNames.size(), nullptr);
    for (std::size_t i = 0; i < m_parentNames.size(); ++i) {
        const std::string& name = m_parentNames[i].second;
        if (name.empty() || name == kBoneParent) continue;
        for (std::size_t j = 0; j < m_parentNames.size(); ++j) {
            if (m_parentNames[j].first->getName() != name) continue;
            parents[i] = m_parentNames[j].first;
            break;
        }
    }
    for (std::size_t i = 0; i < m_parentNames.size(); ++i) {
        RenderedObject3D* object = m_parentNames[i].first;
        const std::string& name = m_parentNames[i].second;
        if (name == kBoneParent) continue;
        Entity* target = root;
        if (RenderedObject3D* parent = parents[i]) {
            bool cycle = false;
            std::size_t steps = 0;
            for (RenderedObject3D* p = parent; p && steps <= parents.size(); ++steps) {
                if (p == object) { cycle = true; break; }
                std::size_t k = 0;
                while (k < m_parentNames.size() && m_parentNames[k].first != p) ++k;
                p = k < parents.size() ? parents[k] : nullptr;
            }
            if (cycle) {
                parents[i] = nullptr;
                Log::writeError("3D model '%s': mesh '%s' cannot have '%s' as its parent (a cycle); it goes under the root.",
                                path.c_str(), object->getName().c_str(), name.c_str());
            } else {
                target = parent;
            }
        }
        object->attachTo(target);
    }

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
