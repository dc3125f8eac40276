// The bright parts of the scene at half size. Each output pixel covers two by two scene
// pixels, read one by one (the light above the threshold is taken before averaging, so a
// highlight of one pixel still counts). Colours are premultiplied: the threshold applies
// to the light of the covered part.
vec4 brightPart(vec4 c)
{
    if (c.a <= 0.0)
        return vec4(0.0);
    float level = max(c.r, max(c.g, c.b)) / c.a;
    if (level <= threshold)
        return vec4(0.0);
    return c * ((level - threshold) / level);
}

void MAIN()
{
    vec2 texel = 1.0 / vec2(textureSize(INPUT, 0));
    vec4 sum = brightPart(texture(INPUT, INPUT_UV + texel * vec2(-0.5, -0.5)))
             + brightPart(texture(INPUT, INPUT_UV + texel * vec2(0.5, -0.5)))
             + brightPart(texture(INPUT, INPUT_UV + texel * vec2(-0.5, 0.5)))
             + brightPart(texture(INPUT, INPUT_UV + texel * vec2(0.5, 0.5)));
    FRAGCOLOR = sum * 0.25;
}
