#include "notchui/OffThreadProductScene.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>

namespace velmora {

struct OffThreadProductScene::Shared {
    mutable std::mutex lock;
    // The main-thread object told of changes; null once the scene is taken down.
    QObject* receiver = nullptr;
    std::function<void()> notify; // run on the main thread
    bool notifyPosted = false;
    State state = State::preparing;
    QString problem;
    std::optional<ProductScenePose> wanted;
    bool renderQueued = false;
    QImage frame;
    ProductScenePose framePose;

    // With `lock` held: tells the main thread once until it has looked.
    void postNotify() {
        if (!receiver || notifyPosted) return;
        notifyPosted = true;
        QMetaObject::invokeMethod(
            receiver,
            [this] {
                std::function<void()> fn;
                {
                    const std::lock_guard guard(lock);
                    notifyPosted = false;
                    fn = notify;
                }
                if (fn) fn();
            },
            Qt::QueuedConnection);
    }
};

namespace {

// The thread every scene is prepared and rendered on, for the life of the application: Qt
// Quick sets itself up once per thread.
QThread* sceneThread() {
    static QThread* const thread = [] {
        auto* t = new QThread;
        t->setObjectName(QStringLiteral("Product scene"));
        t->start(QThread::LowPriority);
        // The scenes still on it are taken down there when its loop ends.
        qAddPostRoutine([] {
            sceneThread()->quit();
            sceneThread()->wait();
            delete sceneThread();
        });
        return t;
    }();
    return thread;
}

std::atomic<int> workers{0};

// Counts a worker from its first member's start to its last member's end.
struct WorkerCount {
    WorkerCount() { ++workers; }
    ~WorkerCount() { --workers; }
    WorkerCount(const WorkerCount&) = delete;
    WorkerCount& operator=(const WorkerCount&) = delete;
};

// Lives on the scene thread; owns the renderer there.
class Worker final : public QObject {
public:
    Worker(std::shared_ptr<OffThreadProductScene::Shared> shared, ProductSceneSetup setup,
           std::shared_ptr<const ProductModel> model, QString module)
        : m_shared(std::move(shared))
        , m_setup(setup)
        , m_model(std::move(model))
        , m_module(std::move(module)) {}

    void build() {
        {
            // Taken down before its turn came: nothing to prepare for (cards hovered past
            // one after another would otherwise queue a renderer each).
            const std::lock_guard guard(m_shared->lock);
            if (!m_shared->receiver) {
                m_model.reset();
                return;
            }
        }
        m_setup.mesh = m_model ? &m_model->mesh() : nullptr;
        auto renderer = ProductSceneRenderer::create(m_setup, m_module);
        if (renderer) warmUp(**renderer);
        // The mesh was copied into the scene.
        m_setup.mesh = nullptr;
        m_model.reset();
        {
            const std::lock_guard guard(m_shared->lock);
            if (!renderer) {
                m_shared->state = OffThreadProductScene::State::unavailable;
                m_shared->problem = renderer.error();
                m_shared->postNotify();
                return;
            }
            m_renderer = std::move(*renderer);
            m_shared->state = OffThreadProductScene::State::ready;
            if (!m_shared->wanted) return;
            m_shared->renderQueued = true;
        }
        renderWanted();
    }

    // Renders the pose asked for last until the frame shows it.
    void renderWanted() {
        for (;;) {
            ProductScenePose pose;
            {
                const std::lock_guard guard(m_shared->lock);
                const bool shown =
                    !m_shared->frame.isNull() && m_shared->framePose == m_shared->wanted;
                if (!m_shared->wanted || shown || !m_shared->receiver) {
                    m_shared->renderQueued = false;
                    return;
                }
                pose = *m_shared->wanted;
            }
            QImage image = m_renderer->render(pose);
            const std::lock_guard guard(m_shared->lock);
            m_shared->frame = std::move(image);
            m_shared->framePose = pose;
            m_shared->postNotify();
        }
    }

private:
    // The first frames that draw the model cost most: the shaders are built for what is
    // drawn, the translucent and the opaque passes apart (on a software OpenGL, half a
    // second and more each, the first card of the process). Drawn here, before the scene
    // counts as ready, so that the entrance that begins with its first frame gets its
    // frames at their pace, not its first half in one.
    static void warmUp(ProductSceneRenderer& renderer) {
        renderer.render({0, 1, 0, 0.5});
        renderer.render({0, 1, 0, 1});
    }

    WorkerCount m_count; // first: it ends after the renderer
    std::shared_ptr<OffThreadProductScene::Shared> m_shared;
    ProductSceneSetup m_setup;
    std::shared_ptr<const ProductModel> m_model;
    QString m_module;
    std::unique_ptr<ProductSceneRenderer> m_renderer;
};

} // namespace

OffThreadProductScene::OffThreadProductScene(const ProductSceneSetup& setup,
                                             std::shared_ptr<const ProductModel> model,
                                             const QString& module)
    : m_shared(std::make_shared<Shared>())
    , m_receiver(std::make_unique<QObject>()) {
    m_shared->receiver = m_receiver.get();
    m_shared->notify = [this] {
        if (onChange) onChange();
    };
    auto* worker = new Worker(m_shared, setup, std::move(model), module);
    worker->moveToThread(sceneThread());
    m_worker = worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->build(); }, Qt::QueuedConnection);
}

OffThreadProductScene::~OffThreadProductScene() {
    {
        const std::lock_guard guard(m_shared->lock);
        m_shared->receiver = nullptr;
        m_shared->notify = nullptr;
    }
    // Taken down on its thread, after a preparation or frame under way there.
    m_worker->deleteLater();
}

int OffThreadProductScene::scenesHeld() {
    return workers.load();
}

OffThreadProductScene::State OffThreadProductScene::state() const {
    const std::lock_guard guard(m_shared->lock);
    return m_shared->state;
}

QString OffThreadProductScene::problem() const {
    const std::lock_guard guard(m_shared->lock);
    return m_shared->problem;
}

void OffThreadProductScene::request(const ProductScenePose& pose) {
    const std::lock_guard guard(m_shared->lock);
    m_shared->wanted = pose;
    if (m_shared->state != State::ready || m_shared->renderQueued) return;
    if (!m_shared->frame.isNull() && m_shared->framePose == pose) return;
    m_shared->renderQueued = true;
    auto* worker = static_cast<Worker*>(m_worker);
    QMetaObject::invokeMethod(
        worker, [worker] { worker->renderWanted(); }, Qt::QueuedConnection);
}

QImage OffThreadProductScene::frame() const {
    const std::lock_guard guard(m_shared->lock);
    return m_shared->frame;
}

ProductScenePose OffThreadProductScene::framePose() const {
    const std::lock_guard guard(m_shared->lock);
    return m_shared->framePose;
}

} // namespace velmora
