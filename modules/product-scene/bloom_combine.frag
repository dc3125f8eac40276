// The scene with its bloom added, mapped from linear light to sRGB (the same curve as the
// scene's linear tone mapping). Colours stay premultiplied; where the bloom spills onto
// the transparent stage it brings as much coverage as it brings light.
vec3 toSRGB(vec3 color)
{
    vec3 s1 = sqrt(color);
    vec3 s2 = sqrt(s1);
    vec3 s3 = sqrt(s2);
    return 0.585122381 * s1 + 0.783140355 * s2 - 0.368262736 * s3;
}

void MAIN()
{
    vec4 scene = texture(INPUT, INPUT_UV);
    vec4 glow = texture(bloomTexture, INPUT_UV) * intensity;
    vec3 light = scene.rgb + glow.rgb;
    float alpha = clamp(max(scene.a, max(glow.r, max(glow.g, glow.b))), 0.0, 1.0);
    if (alpha <= 0.0) {
        FRAGCOLOR = vec4(0.0);
        return;
    }
    FRAGCOLOR = vec4(clamp(toSRGB(light / alpha), 0.0, 1.0) * alpha, alpha);
}
