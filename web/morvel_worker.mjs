// The page's worker: loads the core (again only after a trap) and runs each request it is sent,
// so that a long conversion never holds up the page, and posts the conversion's progress as it
// goes. The page stops a conversion by ending the worker.
import createMorvelCore from './morvel_core.mjs';
import { coreRunner } from './morvel_engine.mjs';

const run = coreRunner(createMorvelCore);

self.onmessage = async ({ data: { id, request, watch } }) => {
  try {
    const onProgress = watch ? (progress) => self.postMessage({ id, progress }) : undefined;
    const value = await run(request, onProgress);
    const moved = [value.stream, value.preview, value.chipPreview, value.plot?.targets, value.plot?.levels, value.plot?.lost,
      ...(value.files ?? []).map((file) => file.bytes)]
      .filter(Boolean).map((array) => array.buffer);
    self.postMessage({ id, value }, moved);
  } catch (error) {
    self.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
