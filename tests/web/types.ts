// A client of quarnel.d.ts, compiled (not run) by the test command so that
// the published types describe the library as web/api.js builds it.
import Quarnel, { Info, Module, QuarnelError, Settings, Status } from '../../build-web/quarnel.js';

async function client(bytes: Uint8Array): Promise<number> {
  const q = await Quarnel();
  const settings: Settings = { clock: 'pal', filter: 'a500', led: 'auto', rate: 44100, gain: -3, separation: 0.25 };
  const m: Module = q.open(bytes, settings);
  const info: Info = m.info;
  const floats: Float32Array = m.render(info.rate);
  const reached: number = m.seek(10);
  m.seekPosition(1, 0);
  m.mute(0, true);
  m.setFilter('a1200');
  m.setLed('off');
  m.setGain(0);
  const status: Status = m.status();
  const left = new Float32Array(128), right = new Float32Array(128);
  const written: number = m.renderPlanar(left, right);
  m.close();
  try {
    q.open(new Uint8Array(0));
  } catch (error) {
    const refusal = error as QuarnelError;
    if (refusal.kind === 'not-a-module')
      return 0;
  }
  const extensions: string[] = q.extensions().map((e) => e.extension);
  return floats.length + reached + status.volumes.length + written + extensions.length + q.defaults().rate +
    q.memoryInUse() + info.channels + (q.version.length > 0 ? 1 : 0);
}

export default client;
