;vs
void main() { gl_Position = vec4(0.0); }
;ps
uniform float level;
void main() { gl_FragColor = vec4(level); }
