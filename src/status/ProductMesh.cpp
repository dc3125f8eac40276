#include "status/ProductMesh.h"

#include "status/HeadphoneProduct.h"

#include <QMatrix4x4>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velmora {

QVector3D ProductMesh::minimum() const {
    constexpr float big = std::numeric_limits<float>::max();
    QVector3D low(big, big, big);
    for (const Part& part : parts)
        for (std::size_t i = 0; i < part.vertexCount(); ++i) {
            const QVector3D p = part.position(i);
            low = {std::min(low.x(), p.x()), std::min(low.y(), p.y()), std::min(low.z(), p.z())};
        }
    return low;
}

QVector3D ProductMesh::maximum() const {
    constexpr float big = std::numeric_limits<float>::max();
    QVector3D high(-big, -big, -big);
    for (const Part& part : parts)
        for (std::size_t i = 0; i < part.vertexCount(); ++i) {
            const QVector3D p = part.position(i);
            high = {std::max(high.x(), p.x()), std::max(high.y(), p.y()),
                    std::max(high.z(), p.z())};
        }
    return high;
}

namespace {

constexpr float pi = std::numbers::pi_v<float>;

using Material = ProductMesh::Material;

// Gloss white plastic, the dark grilles and cushions, and brushed aluminium.
const Material whitePlastic{QColor(0xf3, 0xf3, 0xf1), 0.28F, 0};
const Material greyTip{QColor(0xd9, 0xdb, 0xdf), 0.6F, 0};
const Material darkMesh{QColor(0x2b, 0x2c, 0x31), 0.75F, 0};
const Material aluminium{QColor(0xd4, 0xd7, 0xdd), 0.35F, 0.25F};
const Material cushion{QColor(0x4a, 0x4c, 0x55), 0.9F, 0};

// Builds one part from smooth shapes; triangles are wound to face away from the surface's
// inside, judged by the normals of their corners.
class PartBuilder {
public:
    explicit PartBuilder(Material material) { m_part.material = material; }

    quint32 vertex(QVector3D p, QVector3D n) {
        n.normalize();
        m_part.vertices.insert(m_part.vertices.end(), {p.x(), p.y(), p.z(), n.x(), n.y(), n.z()});
        return quint32(m_part.vertexCount() - 1);
    }

    void triangle(quint32 a, quint32 b, quint32 c) {
        const QVector3D pa = m_part.position(a), pb = m_part.position(b), pc = m_part.position(c);
        const QVector3D face = QVector3D::crossProduct(pb - pa, pc - pa);
        if (face.lengthSquared() < 1e-14F) return; // collapsed at a pole
        const QVector3D outward = m_part.normal(a) + m_part.normal(b) + m_part.normal(c);
        if (QVector3D::dotProduct(face, outward) < 0) std::swap(b, c);
        m_part.indices.insert(m_part.indices.end(), {a, b, c});
    }

    // A grid of rows x columns vertices joined into quads, each split in two.
    void grid(quint32 first, int rows, int columns) {
        for (int i = 0; i + 1 < rows; ++i)
            for (int j = 0; j + 1 < columns; ++j) {
                const quint32 a = first + quint32(i * columns + j);
                const quint32 b = a + quint32(columns);
                triangle(a, b, b + 1);
                triangle(a, b + 1, a + 1);
            }
    }

    // An ellipsoid, turned by `turn` about its centre.
    void ellipsoid(QVector3D centre, QVector3D radii, const QMatrix4x4& turn = {},
                   int rings = 24, int segments = 36) {
        const quint32 first = quint32(m_part.vertexCount());
        for (int i = 0; i <= rings; ++i) {
            const float theta = pi * float(i) / float(rings);
            for (int j = 0; j <= segments; ++j) {
                const float phi = 2 * pi * float(j) / float(segments);
                const QVector3D unit(std::sin(theta) * std::cos(phi), std::cos(theta),
                                     std::sin(theta) * std::sin(phi));
                const QVector3D local = unit * radii;
                const QVector3D normal = unit / radii;
                vertex(centre + turn.map(local), turn.mapVector(normal));
            }
        }
        grid(first, rings + 1, segments + 1);
    }

    // A round tube of constant radius along `path`, closed with a ball at each end.
    void tube(const std::vector<QVector3D>& path, float radius, int sides = 20) {
        if (path.size() < 2) return;
        const quint32 first = quint32(m_part.vertexCount());
        auto tangent = [&](std::size_t k) {
            const std::size_t before = k == 0 ? 0 : k - 1;
            const std::size_t after = std::min(k + 1, path.size() - 1);
            return (path[after] - path[before]).normalized();
        };
        // A frame carried along the curve without twisting.
        QVector3D t = tangent(0);
        QVector3D n = QVector3D::crossProduct(t, std::abs(t.y()) < 0.9F ? QVector3D(0, 1, 0)
                                                                         : QVector3D(1, 0, 0))
                          .normalized();
        for (std::size_t k = 0; k < path.size(); ++k) {
            t = tangent(k);
            n = (n - QVector3D::dotProduct(n, t) * t).normalized();
            const QVector3D b = QVector3D::crossProduct(t, n);
            for (int s = 0; s <= sides; ++s) {
                const float a = 2 * pi * float(s) / float(sides);
                const QVector3D out = std::cos(a) * n + std::sin(a) * b;
                vertex(path[k] + radius * out, out);
            }
        }
        grid(first, int(path.size()), sides + 1);
        const QVector3D ball(radius, radius, radius);
        ellipsoid(path.front(), ball, {}, 10, sides);
        ellipsoid(path.back(), ball, {}, 10, sides);
    }

    ProductMesh::Part take() { return std::move(m_part); }

private:
    ProductMesh::Part m_part;
};

// A smooth curve through the control points (Catmull-Rom), `steps` samples a span.
std::vector<QVector3D> curve(const std::vector<QVector3D>& points, int steps = 12) {
    std::vector<QVector3D> out;
    const std::size_t n = points.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const QVector3D p0 = points[i == 0 ? 0 : i - 1], p1 = points[i], p2 = points[i + 1],
                        p3 = points[std::min(i + 2, n - 1)];
        for (int s = 0; s < steps; ++s) {
            const float u = float(s) / float(steps), u2 = u * u, u3 = u2 * u;
            out.push_back(0.5F * (2 * p1 + (p2 - p0) * u + (2 * p0 - 5 * p1 + 4 * p2 - p3) * u2 +
                                  (3 * p1 - p0 - 3 * p2 + p3) * u3));
        }
    }
    out.push_back(points.back());
    return out;
}

// An arc of a circle about `centre` in the x-y plane, from one angle to another (radians).
std::vector<QVector3D> arc(QVector3D centre, float radius, float from, float to, int steps = 48) {
    std::vector<QVector3D> out;
    for (int s = 0; s <= steps; ++s) {
        const float a = from + (to - from) * float(s) / float(steps);
        out.push_back(centre + QVector3D(radius * std::cos(a), radius * std::sin(a), 0));
    }
    return out;
}

QMatrix4x4 turnedAbout(QVector3D axis, float degrees) {
    QMatrix4x4 m;
    m.rotate(degrees, axis);
    return m;
}

// One true-wireless bud: a rounded head leaning inwards on a stem. `side` is -1 for the
// left bud, +1 for the right one.
void bud(PartBuilder& shell, PartBuilder& grille, PartBuilder* tip, float side, float stemLength) {
    const float x = 0.2F * side;
    const QVector3D head(x, 0.26F, 0);
    shell.ellipsoid(head, {0.125F, 0.115F, 0.118F}, turnedAbout({0, 0, 1}, -14 * side));
    // The speaker grille, facing the other bud, and the ear tip around it.
    grille.ellipsoid(head + QVector3D(-0.098F * side, 0.01F, 0.03F), {0.03F, 0.05F, 0.045F},
                     turnedAbout({0, 0, 1}, -14 * side), 12, 20);
    if (tip)
        tip->ellipsoid(head + QVector3D(-0.11F * side, 0.0F, 0.02F), {0.05F, 0.085F, 0.085F},
                       turnedAbout({0, 0, 1}, -14 * side), 16, 28);
    const QVector3D top(x + 0.03F * side, 0.2F, 0.01F);
    shell.tube(curve({top, top + QVector3D(0.005F * side, -stemLength * 0.5F, 0),
                      top + QVector3D(0, -stemLength, 0)}),
               0.045F);
}

ProductMesh earbuds(bool pro) {
    PartBuilder shell(whitePlastic), grille(darkMesh), tip(greyTip);
    for (float side : {-1.0F, 1.0F}) bud(shell, grille, pro ? &tip : nullptr, side, pro ? 0.3F : 0.5F);
    ProductMesh mesh;
    mesh.parts.push_back(shell.take());
    mesh.parts.push_back(grille.take());
    if (pro) mesh.parts.push_back(tip.take());
    return mesh;
}

ProductMesh overEar() {
    PartBuilder metal(aluminium), soft(cushion);
    // The band over the top, a canopy under it, and the cups hanging from its ends.
    metal.tube(arc({0, 0.07F, 0}, 0.42F, 0.06F * pi, 0.94F * pi), 0.035F);
    soft.tube(arc({0, 0.05F, 0}, 0.36F, 0.12F * pi, 0.88F * pi), 0.03F);
    for (float side : {-1.0F, 1.0F}) {
        const float x = 0.43F * side;
        metal.tube(curve({{0.41F * side, 0.17F, 0}, {x, 0.07F, 0}, {x, -0.05F, 0}}), 0.02F);
        // The cup: a rounded shell with its cushion towards the other cup.
        metal.ellipsoid({x, -0.25F, 0}, {0.09F, 0.25F, 0.2F});
        soft.ellipsoid({x - 0.07F * side, -0.25F, 0}, {0.06F, 0.23F, 0.185F});
    }
    ProductMesh mesh;
    mesh.parts.push_back(metal.take());
    mesh.parts.push_back(soft.take());
    return mesh;
}

ProductMesh wiredBuds() {
    PartBuilder shell(whitePlastic), grille(darkMesh);
    for (float side : {-1.0F, 1.0F}) {
        const QVector3D head(0.12F * side, 0.48F, 0);
        shell.ellipsoid(head, {0.06F, 0.055F, 0.055F}, turnedAbout({0, 0, 1}, -10 * side));
        grille.ellipsoid(head + QVector3D(-0.045F * side, 0.005F, 0.015F),
                         {0.018F, 0.03F, 0.03F}, {}, 10, 16);
        const QVector3D stemTop = head + QVector3D(0.02F * side, -0.04F, 0);
        const QVector3D stemEnd = stemTop + QVector3D(0.005F * side, -0.12F, 0);
        shell.tube({stemTop, stemEnd}, 0.02F);
        // The cable from each stem to the join.
        shell.tube(curve({stemEnd, stemEnd + QVector3D(-0.01F * side, -0.05F, 0.02F),
                          {0.02F * side, 0.22F, 0.03F}, {0, 0.19F, 0.03F}}),
                   0.007F, 10);
    }
    // And on down from the join.
    shell.tube(curve({{0, 0.19F, 0.03F}, {0.015F, 0.14F, 0.02F}, {0.0F, 0.1F, 0}}), 0.008F, 10);
    ProductMesh mesh;
    mesh.parts.push_back(shell.take());
    mesh.parts.push_back(grille.take());
    return mesh;
}

double restingTurn(HeadphoneProduct product) {
    switch (product) {
    case HeadphoneProduct::airpods:
        return -1.5;
    case HeadphoneProduct::airpodsPro:
        return -1.25;
    case HeadphoneProduct::overEar:
        return -1.0;
    case HeadphoneProduct::wired:
        return -0.5;
    }
    return 0;
}

} // namespace

ProductMesh ProductMesh::of(HeadphoneProduct product) {
    ProductMesh mesh;
    switch (product) {
    case HeadphoneProduct::airpods:
        mesh = earbuds(false);
        break;
    case HeadphoneProduct::airpodsPro:
        mesh = earbuds(true);
        break;
    case HeadphoneProduct::overEar:
        mesh = overEar();
        break;
    case HeadphoneProduct::wired:
        mesh = wiredBuds();
        break;
    }
    // Built facing the viewer; turned back by the resting turn, which the scene's
    // turntable adds again, and a little forward so the viewer sees the front at rest.
    QMatrix4x4 back;
    back.rotate(float(-restingTurn(product) * 180 / std::numbers::pi), 0, 1, 0);
    back.rotate(-8, 0, 1, 0);
    for (Part& part : mesh.parts)
        for (std::size_t i = 0; i < part.vertexCount(); ++i) {
            float* v = part.vertices.data() + 6 * i;
            const QVector3D p = back.map(QVector3D(v[0], v[1], v[2]));
            const QVector3D n = back.mapVector(QVector3D(v[3], v[4], v[5]));
            std::copy_n(std::array{p.x(), p.y(), p.z(), n.x(), n.y(), n.z()}.data(), 6, v);
        }
    return mesh;
}

} // namespace velmora
