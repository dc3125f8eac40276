/*
 * Turns a module path into a renderer: the library is loaded and its factory looked up once per
 * path, then the factory is called for each scene. Working factories stay in a static table behind
 * a mutex. Failures come back as text and are not kept, so a later call tries the path again.
 */
#include "notchui/ProductSceneRenderer.h"

#include <QCoreApplication>
#include <QLibrary>

#include <map>
#include <mutex>

namespace velmora {

std::expected<std::unique_ptr<ProductSceneRenderer>, QString>
ProductSceneRenderer::create(const ProductSceneSetup& setup, const QString& module) {
    const QString path = module.isEmpty()
                             ? QCoreApplication::applicationDirPath() + QLatin1Char('/') +
                                   QLatin1String(moduleName)
                             : module;
    // A loaded module stays for the process: Qt Quick keeps its types registered.
    static std::map<QString, ProductSceneRendererFactory> factories;
    static std::mutex loading;
    std::unique_lock lock(loading);
    auto found = factories.find(path);
    if (found == factories.end()) {
        auto* library = new QLibrary(path);
        library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library->load()) {
            // Read before the delete, as the text comes from the library object.
            const QString why = library->errorString();
            delete library;
            return std::unexpected(why);
        }
        auto factory = reinterpret_cast<ProductSceneRendererFactory>(
            library->resolve(productSceneFactorySymbol));
        if (!factory) {
            const QString why = library->errorString();
            library->unload();
            delete library;
            return std::unexpected(why);
        }
        found = factories.emplace(path, factory).first;
    }
    const ProductSceneRendererFactory factory = found->second;
    // Copied out so that the lock covers only the table and the loading: a slow scene build on one
    // thread does not hold up another.
    lock.unlock();
    QString why;
    std::unique_ptr<ProductSceneRenderer> renderer(factory(&setup, &why));
    if (!renderer) return std::unexpected(why);
    return renderer;
}

} // namespace velmora
