// The headphone models the product card can show, and which device symbol names them.
#pragma once

#include "core/RawEnum.h"
#include "status/ProductMesh.h"

#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QSvgRenderer;

namespace velmora {

// The case order indexes the per-product tables of the card's 3-D view.
enum class HeadphoneProduct { airpods, airpodsPro, overEar, wired };

template <>
struct RawEnumTraits<HeadphoneProduct> {
    static constexpr std::array<std::pair<HeadphoneProduct, std::string_view>, 4> table{{
        {HeadphoneProduct::airpods, "airpods"},
        {HeadphoneProduct::airpodsPro, "airpods-pro"},
        {HeadphoneProduct::overEar, "over-ear"},
        {HeadphoneProduct::wired, "earpods"},
    }};
};

// The product for the symbol the audio outputs chose for a device; exact names only.
std::optional<HeadphoneProduct> headphoneProduct(const QString& systemImage);

// The product's model file ships with the app; no card is shown without it.
bool hasModel(HeadphoneProduct product);

// A product's model: its 3-D mesh, and the element named "product" of its drawing
// (Models/<raw value>.svg among the app's resources), the flat picture shown where no
// 3-D scene can be rendered (the card stretches the element's bounds over the rectangle
// the model covers at rest, so the drawing's units are its own). Neither changes once
// loaded, so every scene shares the loaded one.
class ProductModel {
public:
    ProductModel(std::shared_ptr<QSvgRenderer> renderer, ProductMesh mesh);
    const ProductMesh& mesh() const { return m_mesh; }
    // The element's bounds in drawing units (y down).
    QRectF bounds() const { return m_bounds; }
    // Draws the element at its place in drawing units.
    void draw(QPainter& painter) const;

private:
    std::shared_ptr<QSvgRenderer> m_renderer;
    QRectF m_bounds;
    ProductMesh m_mesh;
};

// The product's model, loaded once and kept in a process-wide cache; none when the file
// is missing, is no drawing or has no element named "product". Failures are not kept:
// the next call tries again.
std::shared_ptr<const ProductModel> model(HeadphoneProduct product);

// The cache of loaded models, emptied whole when a product scene is taken down.
struct HeadphoneProductCache {
    HeadphoneProductCache() = delete;
    static void clear();
    static bool contains(HeadphoneProduct product);
    // Tests read models from a folder of their own (empty restores the app's resources).
    static void setFolderForTesting(const QString& folder);
};

} // namespace velmora
