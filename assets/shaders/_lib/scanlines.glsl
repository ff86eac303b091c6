uniform float u_strength;
void main() {
    vec4 c = texture(u_tex, v_uv);
    // Odd output rows are the gaps between the picture's lines.
    float row = floor(v_uv.y * u_size.y);
    float dark = mod(row, 2.0) >= 1.0 ? u_strength : 0.0;
    o = vec4(c.rgb * (1.0 - dark), c.a);
}
