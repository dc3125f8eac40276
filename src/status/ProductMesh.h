// The headphone products as small 3-D models of our own, built from a few smooth shapes
// (ellipsoids and round tubes swept along curves), in scene units: y up, z towards the
// viewer, about one unit across. Each model is already turned so that it shows its good
// side at the product's resting turn.
#pragma once

#include <QColor>
#include <QVector3D>

#include <vector>

namespace velmora {

enum class HeadphoneProduct;

struct ProductMesh {
    // How a part's surface takes the light.
    struct Material {
        QColor color;
        float roughness = 0.5F;
        float metalness = 0;
        bool operator==(const Material&) const = default;
    };
    struct Part {
        // Six floats a vertex: position, then its unit normal.
        std::vector<float> vertices;
        // Three indices a triangle, counter-clockwise seen from outside.
        std::vector<quint32> indices;
        Material material;

        // Inline: the 3-D module reads the parts and links nothing of the program.
        std::size_t vertexCount() const { return vertices.size() / 6; }
        QVector3D position(std::size_t vertex) const {
            const float* v = vertices.data() + 6 * vertex;
            return {v[0], v[1], v[2]};
        }
        QVector3D normal(std::size_t vertex) const {
            const float* v = vertices.data() + 6 * vertex + 3;
            return {v[0], v[1], v[2]};
        }
    };
    std::vector<Part> parts;

    // The box that holds every part.
    QVector3D minimum() const;
    QVector3D maximum() const;

    // The product's model, turned for its resting turn.
    static ProductMesh of(HeadphoneProduct product);
};

} // namespace velmora
