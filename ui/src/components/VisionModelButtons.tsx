import { Button } from './Button';

// The two models the camera pages suggest when none they can use is loaded.
export function VisionModelButtons({ onLoad }: { onLoad: (modelId: string) => void }) {
  return (
    <div className="flex gap-2">
      <Button onClick={() => onLoad('yolox_s')}>YOLOX-s 로드</Button>
      <Button onClick={() => onLoad('resnet50')}>ResNet50 로드</Button>
    </div>
  );
}
