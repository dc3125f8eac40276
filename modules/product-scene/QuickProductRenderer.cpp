// Renders the product card's scene with Qt Quick 3D, offscreen: Qt Quick draws into an
// OpenGL texture of ours through a render control, and each frame is read back into a
// picture that the card paints. Mesa's software renderer serves where no GPU driver does.
#include "notchui/ProductSceneRenderer.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <QSurfaceFormat>
#include <QtQuick3D/QQuick3DGeometry>
#include <QtQuick3D/QQuick3DTextureData>

#include <memory>

namespace velmora {
namespace {

// One part of the product as a mesh Qt Quick 3D can draw.
class PartGeometry final : public QQuick3DGeometry {
public:
    // Each vertex is six floats in a row, the position's x, y, z and then the normal's x, y, z.
    // QByteArray copies the bytes it is given here, so the geometry no longer depends on the part
    // once the constructor is through.
    explicit PartGeometry(const ProductMesh::Part& part) {
        setVertexData(QByteArray(reinterpret_cast<const char*>(part.vertices.data()),
                                 qsizetype(part.vertices.size() * sizeof(float))));
        setIndexData(QByteArray(reinterpret_cast<const char*>(part.indices.data()),
                                qsizetype(part.indices.size() * sizeof(quint32))));
        // Offsets and stride are in bytes: a vertex takes 24, and its normal starts at byte 12. A
        // change to the vertex layout has to be made here and in the mesh's arrays together.
        setStride(6 * sizeof(float));
        setPrimitiveType(PrimitiveType::Triangles);
        addAttribute(Attribute::PositionSemantic, 0, Attribute::F32Type);
        addAttribute(Attribute::NormalSemantic, 3 * sizeof(float), Attribute::F32Type);
        addAttribute(Attribute::IndexSemantic, 0, Attribute::U32Type);
        // The box starts inside out, so that the first vertex replaces both corners. Vertices at
        // (0, 0, 0) and (2, -1, 3) end with low (0, -1, 0) and high (2, 0, 3). Qt Quick 3D does
        // not work out the bounds of custom vertex data by itself.
        QVector3D low(1e9F, 1e9F, 1e9F), high(-1e9F, -1e9F, -1e9F);
        for (std::size_t i = 0; i < part.vertexCount(); ++i) {
            const QVector3D p = part.position(i);
            low = QVector3D(qMin(low.x(), p.x()), qMin(low.y(), p.y()), qMin(low.z(), p.z()));
            high = QVector3D(qMax(high.x(), p.x()), qMax(high.y(), p.y()), qMax(high.z(), p.z()));
        }
        setBounds(low, high);
    }
};

// The studio lighting image as a texture for the scene's light probe.
class EnvironmentTexture final : public QQuick3DTextureData {
public:
    explicit EnvironmentTexture(const QImage& image) {
        // At four bytes a pixel QImage adds no padding to its rows, so the image's bytes are just
        // what the texture expects: width * height * 4.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        setSize(rgba.size());
        setFormat(Format::RGBA8);
        setHasTransparency(false);
        // A copy again, as `rgba` is gone when the constructor returns.
        setTextureData(QByteArray(reinterpret_cast<const char*>(rgba.constBits()),
                                  rgba.sizeInBytes()));
    }
};

// Two steps: build() once, then render() for each frame. render() uses the context and the root
// item without checking them, so it may be called only after build() returned true.
class QuickProductRenderer final : public ProductSceneRenderer {
public:
    // The scene and the window free OpenGL objects as they go, so they are taken down while the
    // context is current. This also runs after a build() that stopped halfway: resetting an empty
    // pointer does nothing, and texture or framebuffer names still zero are skipped.
    ~QuickProductRenderer() override {
        if (m_context && m_context->makeCurrent(m_surface.get())) {
            m_root.reset();
            m_engine.reset();
            m_window.reset();
            m_control.reset();
            auto* gl = m_context->functions();
            if (m_framebuffer) gl->glDeleteFramebuffers(1, &m_framebuffer);
            if (m_texture) gl->glDeleteTextures(1, &m_texture);
            m_context->doneCurrent();
        }
    }

    // On failure returns false with the reason in `why`, and leaves what was already made to the
    // destructor.
    bool build(const ProductSceneSetup& setup, QString* why) {
        // From points to whole pixels, rounded: 100 x 60 at a ratio of 1.5 gives 150 x 90.
        m_pixels = (QSizeF(setup.size) * setup.devicePixelRatio).toSize();
        m_context = std::make_unique<QOpenGLContext>();
        // Qt Quick 3D's shaders are written for GLSL 330 and later.
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setAlphaBufferSize(8);
        format.setDepthBufferSize(24);
        format.setStencilBufferSize(8);
        m_context->setFormat(format);
        if (!m_context->create()) return fail(why, "no OpenGL context could be created");
        m_surface = std::make_unique<QOffscreenSurface>();
        // The surface takes the format the context really got, not the one asked for, because the
        // two must match for makeCurrent() to work.
        m_surface->setFormat(m_context->format());
        m_surface->create();
        if (!m_context->makeCurrent(m_surface.get()))
            return fail(why, "the OpenGL context could not be made current");
        // create() may succeed with an older version than requested, so the actual one is checked.
        // The pairs compare the major number first: 3.2 is refused, 4.0 passes.
        if (m_context->format().version() < qMakePair(3, 3))
            return fail(why, QStringLiteral("OpenGL %1.%2 is older than the 3.3 the scene needs")
                                 .arg(m_context->format().majorVersion())
                                 .arg(m_context->format().minorVersion()));

        m_control = std::make_unique<QQuickRenderControl>();
        m_window = std::make_unique<QQuickWindow>(m_control.get());
        m_window->setColor(Qt::transparent);
        // Has to come before initialize(): Qt Quick then adopts this context instead of making its
        // own, and can draw into the texture created below.
        m_window->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(m_context.get()));
        if (!m_control->initialize()) return fail(why, "Qt Quick could not start on OpenGL");

        auto* gl = m_context->functions();
        gl->glGenTextures(1, &m_texture);
        gl->glBindTexture(GL_TEXTURE_2D, m_texture);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // The null pointer reserves the storage without filling it.
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m_pixels.width(), m_pixels.height(), 0,
                         GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        // This framebuffer serves only the read-back in render(); Qt Quick is given the texture
        // itself as its target.
        gl->glGenFramebuffers(1, &m_framebuffer);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   m_texture, 0);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_context->defaultFramebufferObject());
        // The target is measured in pixels and the window's geometry in points; the device pixel
        // ratio ties the two together.
        QQuickRenderTarget target = QQuickRenderTarget::fromOpenGLTexture(m_texture, m_pixels);
        target.setDevicePixelRatio(setup.devicePixelRatio);
        m_window->setRenderTarget(target);
        m_window->setGeometry(0, 0, setup.size.width(), setup.size.height());

        m_engine = std::make_unique<QQmlEngine>();
        QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc:/velmora/ProductScene.qml")));
        // A qrc URL loads synchronously, so the status is already final here and anything but
        // Ready is a failure.
        if (component.status() != QQmlComponent::Ready)
            return fail(why, "the scene could not be read: " + component.errorString().trimmed());
        QVariantList parts;
        // Without a mesh the list stays empty and the scene is still built.
        if (setup.mesh)
            for (const ProductMesh::Part& part : setup.mesh->parts) {
                auto* geometry = new PartGeometry(part);
                // The engine owns the geometries, and it is destroyed after the root item that
                // draws them.
                geometry->setParent(m_engine.get());
                parts.append(QVariantMap{
                    {QStringLiteral("geometry"), QVariant::fromValue<QObject*>(geometry)},
                    {QStringLiteral("color"), part.material.color},
                    {QStringLiteral("roughness"), part.material.roughness},
                    {QStringLiteral("metalness"), part.material.metalness},
                });
            }
        // These are set while the root object is being created, so its bindings see them from the
        // start. The keys must match the properties that the QML root declares. The bloom radius
        // is in pixels: 8 at a ratio of 2.
        QVariantMap initial{
            {QStringLiteral("parts"), parts},
            {QStringLiteral("rim"), setup.rim},
            {QStringLiteral("modelScale"), setup.modelScale},
            {QStringLiteral("heightOffset"), setup.heightOffset},
            {QStringLiteral("bloomIntensity"), setup.bloomIntensity},
            {QStringLiteral("bloomThreshold"), setup.bloomThreshold},
            // The bloom spreads about 4 points.
            {QStringLiteral("bloomRadius"), 4 * setup.devicePixelRatio},
        };
        // A software renderer (Mesa's llvmpipe) spends about a minute of processor time
        // preparing the image's lighting before the first frame, whatever the image's size:
        // there the lights light the model alone.
        if (!setup.environment.isNull() && !isSoftware()) {
            auto* environment = new EnvironmentTexture(setup.environment);
            environment->setParent(m_engine.get());
            initial.insert(QStringLiteral("environmentData"),
                           QVariant::fromValue<QObject*>(environment));
        }
        QObject* created = component.createWithInitialProperties(initial);
        // The cast gives null when creation failed and also when the root is no QQuickItem; in the
        // second case the object still exists and is deleted below.
        m_root.reset(qobject_cast<QQuickItem*>(created));
        if (!m_root) {
            delete created;
            return fail(why, "the scene could not be made: " + component.errorString().trimmed());
        }
        // The parent item only places the root in the window's scene; `m_root` remains its owner.
        m_root->setParentItem(m_window->contentItem());
        m_root->setSize(setup.size);
        return true;
    }

    // Returns a null image when the context cannot be made current. The property names must match
    // the QML root's: setProperty() with an undeclared name changes nothing on screen.
    QImage render(const ProductScenePose& pose) override {
        if (!m_context->makeCurrent(m_surface.get())) return {};
        m_root->setProperty("turntableY", pose.y);
        m_root->setProperty("turntableScale", pose.scale);
        m_root->setProperty("turn", pose.turn);
        m_root->setProperty("turntableOpacity", pose.opacity);
        // The render control needs this order: polishing settles the items' layout, sync() carries
        // their state into the scene graph, render() draws it, and endFrame() submits the work.
        // Reading the pixels any earlier would miss this frame.
        m_control->polishItems();
        m_control->beginFrame();
        m_control->sync();
        m_control->render();
        m_control->endFrame();

        // Qt Quick writes colours already multiplied by their alpha; a plain RGBA format here
        // would darken translucent edges.
        QImage frame(m_pixels, QImage::Format_RGBA8888_Premultiplied);
        auto* gl = m_context->functions();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        gl->glReadPixels(0, 0, m_pixels.width(), m_pixels.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                         frame.bits());
        gl->glBindFramebuffer(GL_FRAMEBUFFER, m_context->defaultFramebufferObject());
        // OpenGL's rows run from the bottom up.
        return frame.mirrored();
    }

    // Whether OpenGL is drawn by the processor (Mesa's llvmpipe, softpipe or swrast).
    bool isSoftware() const {
        // Needs the context to be current. A null name is read as empty and so does not count as
        // software.
        const auto* name = reinterpret_cast<const char*>(
            m_context->functions()->glGetString(GL_RENDERER));
        const QByteArray renderer = QByteArray(name ? name : "").toLower();
        return renderer.contains("llvmpipe") || renderer.contains("softpipe") ||
               renderer.contains("swrast") || renderer.contains("software");
    }

private:
    static bool fail(QString* why, const QString& reason) {
        if (why) *why = reason;
        return false;
    }

    QSize m_pixels;
    // Members are destroyed in reverse order, so scene, engine, window and control go before the
    // surface and the context even when the destructor could not make the context current.
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QQuickRenderControl> m_control;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickItem> m_root;
    GLuint m_texture = 0;
    GLuint m_framebuffer = 0;
};

} // namespace
} // namespace velmora

// Returns null, with the reason in `why`, when the scene cannot be built; otherwise the caller
// owns the renderer. `setup` is dereferenced unchecked and must not be null.
extern "C" Q_DECL_EXPORT velmora::ProductSceneRenderer*
velmoraCreateProductSceneRenderer(const velmora::ProductSceneSetup* setup, QString* why) {
    // Qt Quick picks its graphics interface once per process, before its first window.
    // The default (QRhi) scene graph is asked for by name: on a platform that renders
    // nothing itself (the offscreen one) Qt Quick would otherwise pick its software one.
    static const bool openGL = [] {
        QQuickWindow::setSceneGraphBackend(QStringLiteral("rhi"));
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        return true;
    }();
    Q_UNUSED(openGL);
    auto renderer = std::make_unique<velmora::QuickProductRenderer>();
    if (!renderer->build(*setup, why)) return nullptr;
    return renderer.release();
}
