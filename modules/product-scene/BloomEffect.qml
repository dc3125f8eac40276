// The camera's faint bloom, for a scene rendered in linear light without tone mapping:
// the parts brighter than the threshold are picked out at half the size, blurred across
// and down, and added back to the scene at the given intensity, which is then mapped to
// sRGB as the scene's own linear tone mapping does. The stage stays transparent: light
// that spills past the model's edge brings its own coverage.
import QtQuick
import QtQuick3D

Effect {
    id: bloom

    property real threshold: 0.95
    property real intensity: 0.15
    // The blur's standard deviation in pixels of the full-size scene.
    property real radius: 8
    // The blurred bright parts in the last pass (bound to a buffer there). It holds no
    // texture of its own: in Qt 6.4 an input holding a Texture crashes when the scene is
    // destroyed (the texture's end calls back into the input after the scene is gone).
    property TextureInput bloomTexture: TextureInput {}

    // Pixels brighter than the threshold, half size, linear light.
    Buffer {
        id: bright
        name: "bright"
        format: Buffer.RGBA16F
        textureFilterOperation: Buffer.Linear
        textureCoordOperation: Buffer.ClampToEdge
        sizeMultiplier: 0.5
    }
    Buffer {
        id: across
        name: "across"
        format: Buffer.RGBA16F
        textureFilterOperation: Buffer.Linear
        textureCoordOperation: Buffer.ClampToEdge
        sizeMultiplier: 0.5
    }
    Buffer {
        id: blurred
        name: "blurred"
        format: Buffer.RGBA16F
        textureFilterOperation: Buffer.Linear
        textureCoordOperation: Buffer.ClampToEdge
        sizeMultiplier: 0.5
    }

    Shader {
        id: brightPass
        stage: Shader.Fragment
        shader: "bloom_bright.frag"
    }
    Shader {
        id: blurAcross
        stage: Shader.Fragment
        shader: "bloom_blur_across.frag"
    }
    Shader {
        id: blurDown
        stage: Shader.Fragment
        shader: "bloom_blur_down.frag"
    }
    Shader {
        id: combine
        stage: Shader.Fragment
        shader: "bloom_combine.frag"
    }

    passes: [
        Pass {
            shaders: [brightPass]
            output: bright
        },
        Pass {
            shaders: [blurAcross]
            commands: [BufferInput { buffer: bright }]
            output: across
        },
        Pass {
            shaders: [blurDown]
            commands: [BufferInput { buffer: across }]
            output: blurred
        },
        Pass {
            shaders: [combine]
            commands: [BufferInput { buffer: blurred; sampler: "bloomTexture" }]
        }
    ]
}
