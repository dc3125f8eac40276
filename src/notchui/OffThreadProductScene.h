// The product card's 3-D scene, built and rendered away from the interface thread. Loading
// the 3-D module and preparing the scene take seconds of processor time with a software
// OpenGL, and a frame takes milliseconds: both happen on one thread kept for the process,
// while the card goes on drawing the last finished frame (or its flat picture until there
// is one).
//
// Create, ask for poses and destroy on the main thread. A scene taken down while its
// thread still prepares it is discarded there once that is done.
#pragma once

#include "notchui/ProductSceneRenderer.h"
#include "status/HeadphoneProduct.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace velmora {

class OffThreadProductScene final {
public:
    enum class State { preparing, ready, unavailable };

    // Starts preparing the scene for `setup`, whose mesh is `model`'s (kept alive for the
    // preparation). `module` as for ProductSceneRenderer::create.
    OffThreadProductScene(const ProductSceneSetup& setup, std::shared_ptr<const ProductModel> model,
                          const QString& module);
    ~OffThreadProductScene();
    OffThreadProductScene(const OffThreadProductScene&) = delete;
    OffThreadProductScene& operator=(const OffThreadProductScene&) = delete;

    // Called on the main thread when a frame came in or the scene turned out unavailable.
    std::function<void()> onChange;

    State state() const;
    // Why there is no scene, once unavailable.
    QString problem() const;
    // Asks for the frame at `pose`; the last pose asked for is the one rendered next.
    void request(const ProductScenePose& pose);
    // The last finished frame (null until the first one) and its pose.
    QImage frame() const;
    ProductScenePose framePose() const;

    // Scenes the scene thread still holds, taken down or not: a scene taken down is let
    // go there once the preparation or frame under way is done.
    static int scenesHeld();

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_receiver;
    QObject* m_worker;
};

} // namespace velmora
