uniform float u_amount;
void main() {
    vec4 c = texture(u_tex, v_uv);
    vec3 n = texture(u_tex, v_uv + vec2(0.0, u_rcp.y)).rgb;
    vec3 s = texture(u_tex, v_uv - vec2(0.0, u_rcp.y)).rgb;
    vec3 e = texture(u_tex, v_uv + vec2(u_rcp.x, 0.0)).rgb;
    vec3 w = texture(u_tex, v_uv - vec2(u_rcp.x, 0.0)).rgb;
    vec3 edge = 4.0 * c.rgb - (n + s + e + w);
    o = vec4(clamp(c.rgb + u_amount * 0.25 * edge, 0.0, 1.0), c.a);
}
