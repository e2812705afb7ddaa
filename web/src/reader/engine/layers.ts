// The bridges through which later layers (word states, reading aids, word
// wise, paragraph focus, inline translation, read-aloud) reach the section
// documents: each layer observes a document when it loads, paints after
// every layout, and tears down when the document goes away or the layer is
// detached.

export interface SectionContext {
  doc: Document;
  index: number;
  /** The section's spine step, for CFIs ("/6/N"). */
  cfiBase: string;
}

export interface RenderLayer {
  observe?(section: SectionContext): void;
  paint?(section: SectionContext): void;
  teardown?(section: SectionContext | null): void;
}

export class LayerBridge {
  private held: RenderLayer | null = null;
  private readonly sections: () => SectionContext[];

  constructor(sections: () => SectionContext[]) {
    this.sections = sections;
  }

  get layer(): RenderLayer | null {
    return this.held;
  }

  /** Plugs `layer` in (replacing the previous one); it sees the sections already loaded at once. */
  attach(layer: RenderLayer): () => void {
    this.detach();
    this.held = layer;
    for (const section of this.sections()) {
      layer.observe?.(section);
      layer.paint?.(section);
    }
    return () => {
      if (this.held === layer) this.detach();
    };
  }

  detach(): void {
    const layer = this.held;
    if (!layer) return;
    this.held = null;
    for (const section of this.sections()) layer.teardown?.(section);
    layer.teardown?.(null);
  }

  observe(section: SectionContext): void {
    this.held?.observe?.(section);
  }

  paint(section: SectionContext): void {
    this.held?.paint?.(section);
  }

  teardownSection(section: SectionContext): void {
    this.held?.teardown?.(section);
  }
}

export const LAYER_NAMES = ['vocab', 'readingAids', 'wordWise', 'paragraphFocus', 'inlineTranslation', 'tts'] as const;
export type LayerName = (typeof LAYER_NAMES)[number];
