// The light of a stage: the sky (a CC0 HDR environment and a background), a hemisphere light for the
// ambient share, a sun with soft shadows and distance fog, all set from a document's `Environment`.

import {
  Color,
  DirectionalLight,
  EquirectangularReflectionMapping,
  FogExp2,
  HemisphereLight,
  PMREMGenerator,
  Vector3,
  type Scene,
  type Texture,
  type WebGLRenderer,
  type WebGLRenderTarget,
} from "three";
import { EXRLoader } from "three/addons/loaders/EXRLoader.js";
import { kitUrl } from "./kit";
import { DEFAULT_ENVIRONMENT, FOG_DENSITY_AT_FULL, SKIES, SKY_LOOKS, sunDirection, type Environment, type Sky } from "./sky";

const clamp01 = (n: number) => Math.min(1, Math.max(0, n));

export class Lighting {
  readonly hemisphere = new HemisphereLight();
  readonly sun = new DirectionalLight();
  private environment: Environment = { ...DEFAULT_ENVIRONMENT };
  private readonly hdr = new Map<Sky, Promise<WebGLRenderTarget | null>>();
  private readonly pmrem: PMREMGenerator;
  private shadowCenter = new Vector3();
  private shadowRadius = 30;
  private disposed = false;
  private skyShown: Promise<void> = Promise.resolve();

  constructor(
    private readonly scene: Scene,
    private readonly renderer: WebGLRenderer,
    private readonly changed: () => void,
  ) {
    this.pmrem = new PMREMGenerator(renderer);
    this.hemisphere.name = "stage-hemisphere";
    this.sun.name = "stage-sun";
    this.sun.castShadow = true;
    this.sun.shadow.mapSize.set(2048, 2048);
    this.sun.shadow.bias = -0.0004;
    this.sun.shadow.normalBias = 0.02;
    this.sun.shadow.radius = 4;
    scene.add(this.hemisphere, this.sun, this.sun.target);
    this.apply(this.environment);
  }

  /** Settles once the sky of the last environment set is shown (or could not load): before pictures. */
  ready(): Promise<void> {
    return this.skyShown;
  }

  get current(): Environment {
    return { ...this.environment };
  }

  /** Sets the sky, fog, ambient and sun; the sky's HDR arrives later and draws again when it does. */
  apply(environment: Environment): void {
    const env = {
      sky: SKIES.includes(environment.sky) ? environment.sky : "day",
      fog: clamp01(environment.fog),
      ambient: clamp01(environment.ambient),
      sun: clamp01(environment.sun),
    } satisfies Environment;
    this.environment = env;
    const look = SKY_LOOKS[env.sky];
    this.hemisphere.color.set(look.hemisphereSky);
    this.hemisphere.groundColor.set(look.hemisphereGround);
    this.hemisphere.intensity = env.ambient * look.ambientScale;
    this.sun.color.set(look.sunColor);
    this.sun.intensity = env.sun * look.sunScale;
    this.sun.castShadow = env.sun > 0;
    this.scene.environmentIntensity = env.ambient * look.environmentScale;
    this.scene.backgroundIntensity = env.sky === "night" ? 0.6 : 1;
    this.renderer.toneMappingExposure = look.exposure;
    this.scene.fog = env.fog > 0 ? new FogExp2(new Color(look.fog), env.fog * FOG_DENSITY_AT_FULL) : null;
    this.scene.background = new Color(look.background);
    this.placeSun();
    this.skyShown = this.loadSky(env.sky).then((target) => {
      if (this.disposed || this.environment.sky !== env.sky || !target) return;
      const texture: Texture = target.texture;
      this.scene.environment = texture;
      if (look.hdrBackground) {
        this.scene.background = texture;
        this.scene.backgroundBlurriness = 0.08;
      }
      this.changed();
    });
    this.changed();
  }

  /** The sun's shadow covers a square of `radius` around `center`; pages fit it to what they show. */
  setShadowArea(center: Vector3, radius: number): void {
    this.shadowCenter.copy(center);
    this.shadowRadius = Math.max(2, radius);
    this.placeSun();
    this.changed();
  }

  private placeSun(): void {
    const r = this.shadowRadius;
    const direction = new Vector3(...sunDirection(this.environment.sky));
    this.sun.position.copy(this.shadowCenter).addScaledVector(direction, r * 2);
    this.sun.target.position.copy(this.shadowCenter);
    const cam = this.sun.shadow.camera;
    cam.left = -r;
    cam.right = r;
    cam.top = r;
    cam.bottom = -r;
    cam.near = 0.1;
    cam.far = r * 4;
    cam.updateProjectionMatrix();
    this.sun.target.updateMatrixWorld();
  }

  private loadSky(sky: Sky): Promise<WebGLRenderTarget | null> {
    let pending = this.hdr.get(sky);
    if (!pending) {
      pending = new EXRLoader()
        .loadAsync(kitUrl(`skies/${sky}.exr`))
        .then((equirect) => {
          equirect.mapping = EquirectangularReflectionMapping;
          if (this.disposed) {
            equirect.dispose();
            return null;
          }
          // A prefiltered map lights rough and shiny surfaces alike; the background shows it too.
          const target = this.pmrem.fromEquirectangular(equirect);
          equirect.dispose();
          return target;
        })
        .catch((error) => {
          console.warn(`sky ${sky} could not load; the plain sky stays:`, error);
          return null;
        });
      this.hdr.set(sky, pending);
    }
    return pending;
  }

  dispose(): void {
    this.disposed = true;
    for (const pending of this.hdr.values()) void pending.then((target) => target?.dispose());
    this.hdr.clear();
    this.pmrem.dispose();
    this.sun.shadow.map?.dispose();
  }
}
