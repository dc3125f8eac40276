// The product card's scene: a transparent stage with a studio lighting image, a camera
// with a faint bloom, a key, a rim and a fill light, and the turntable that holds the
// product. The app sets the turntable's pose every frame; nothing here animates itself.
import QtQuick
import QtQuick3D

Item {
    id: root

    property var parts: []
    property var environmentData: null
    property color rim: "#8b5cf6"
    property real modelScale: 1
    property real heightOffset: 0
    property real turntableY: 0
    property real turntableScale: 1
    property real turn: 0
    property real turntableOpacity: 1
    // The camera's bloom: none at intensity 0. With it the scene stays in linear light
    // and the bloom maps it to sRGB; without it the materials do.
    property real bloomIntensity: 0
    property real bloomThreshold: 1
    property real bloomRadius: 8

    readonly property real degreesPerRadian: 180 / Math.PI

    View3D {
        id: view
        anchors.fill: parent
        camera: camera

        environment: SceneEnvironment {
            id: sceneEnvironment
            backgroundMode: SceneEnvironment.Transparent
            clearColor: "transparent"
            antialiasingMode: SceneEnvironment.MSAA
            antialiasingQuality: SceneEnvironment.High
            lightProbe: root.environmentData ? probe : null
            probeExposure: 1.1
            tonemapMode: root.bloomIntensity > 0 ? SceneEnvironment.TonemapModeNone
                                                 : SceneEnvironment.TonemapModeLinear
        }

        // Made only for a scene with a bloom: Qt Quick 3D keeps a little of every effect
        // it prepares, shown or not.
        Component {
            id: bloomComponent
            BloomEffect {
                intensity: root.bloomIntensity
                threshold: root.bloomThreshold
                radius: root.bloomRadius
            }
        }
        Component.onCompleted: {
            if (root.bloomIntensity > 0)
                sceneEnvironment.effects = [bloomComponent.createObject(sceneEnvironment)]
        }

        Texture {
            id: probe
            textureData: root.environmentData
        }

        PerspectiveCamera {
            id: camera
            position: Qt.vector3d(0, 0.3, 2.35)
            fieldOfView: 28
            clipNear: 0.05
            clipFar: 50
            Component.onCompleted: lookAt(Qt.vector3d(0, 0, 0))
        }

        // Key: white from the upper right; its ambient part is the fill.
        DirectionalLight {
            eulerRotation: Qt.vector3d(-0.7 * root.degreesPerRadian, 0.6 * root.degreesPerRadian, 0)
            brightness: 0.65
            color: "white"
            ambientColor: Qt.rgba(0.18, 0.18, 0.18, 1)
        }

        // Rim: the brand's violet from behind.
        DirectionalLight {
            eulerRotation: Qt.vector3d(0.25 * root.degreesPerRadian, (Math.PI - 0.6) * root.degreesPerRadian, 0)
            brightness: 0.7
            color: root.rim
        }

        Node {
            id: turntable
            y: root.turntableY
            scale: Qt.vector3d(root.turntableScale, root.turntableScale, root.turntableScale)
            eulerRotation: Qt.vector3d(0, root.turn * root.degreesPerRadian, 0)
            opacity: root.turntableOpacity

            Node {
                id: holder
                y: root.heightOffset
                scale: Qt.vector3d(root.modelScale, root.modelScale, root.modelScale)

                Repeater3D {
                    model: root.parts
                    delegate: Model {
                        required property var modelData
                        geometry: modelData.geometry
                        materials: [
                            PrincipledMaterial {
                                baseColor: modelData.color
                                roughness: modelData.roughness
                                metalness: modelData.metalness
                            }
                        ]
                    }
                }
            }
        }
    }
}
