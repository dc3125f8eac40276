// A Gaussian blur down the half-size bright parts; `radius` is the standard deviation
// in full-size pixels.
void MAIN()
{
    vec2 stride = vec2(0.0, 1.0) / vec2(textureSize(INPUT, 0));
    float sigma = max(radius * 0.5, 0.5);
    int reach = int(ceil(sigma * 3.0));
    vec4 sum = texture(INPUT, INPUT_UV);
    float total = 1.0;
    for (int i = 1; i <= reach; ++i) {
        float w = exp(-float(i * i) / (2.0 * sigma * sigma));
        sum += w * (texture(INPUT, INPUT_UV + stride * float(i))
                    + texture(INPUT, INPUT_UV - stride * float(i)));
        total += 2.0 * w;
    }
    FRAGCOLOR = sum / total;
}
